#pragma once

// The dot-matrix character set of the instrument's LCD: one 5 x 8 glyph for every 8-bit code, so
// whatever byte the instrument sends is shown as itself, with no code page in between.

#include <QtGlobal>
#include <array>

namespace remotepanel::LcdFont {

inline constexpr int Columns = 5;
inline constexpr int Rows = 8;

// One byte per row, top to bottom; bit 4 is the leftmost column. Row 7 is the cursor row.
using Glyph = std::array<quint8, Rows>;

const Glyph &glyph(quint8 code);

constexpr bool isLit(const Glyph &g, int row, int column)
{
    return (g[row] >> (Columns - 1 - column)) & 1;
}

} // namespace remotepanel::LcdFont
