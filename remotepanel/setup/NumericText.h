#pragma once

// Numbers typed into the setup dialog: the number a text begins with, and the two-character form
// of the instrument ID.

#include <QString>
#include <QStringView>
#include <cstdint>

namespace NumericText {

// The number the text begins with: blanks anywhere are ignored, then an optional sign, digits with
// an optional fraction and exponent ("1.5", "-3", "2e1"); 0 when it does not begin with a number.
double leadingNumber(QStringView text);
// leadingNumber rounded to the nearest whole number, halves to the even neighbour.
double numericValue(QStringView text);
// A whole number held in a signed 16-bit value: beyond the range it stops at the nearer end.
int16_t saturate16(double value);

// The last two characters of the number's decimal text, with a space before a number of zero or
// more turned into "0": 7 gives 07, 123 gives 23, -5 gives -5, -12 gives 12. Any magnitude works.
QString twoDigits(double wholeNumber);

} // namespace NumericText
