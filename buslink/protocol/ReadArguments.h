#pragma once

// The optional arguments of a read or a send as the object applies them for one call. An argument
// that holds nothing counts as given: an empty text or 0. A time-out takes any value from 0 (no
// limit) to INT32_MAX ms; a negative one or one that is no number is refused, and so is an echo
// mode that is no 16-bit number, so a bad argument never reaches a wait.

#include <QByteArray>
#include <QVariant>
#include <cstdint>
#include <optional>

namespace buslink::args {

// Bytes of a termination: texts as Latin-1, numbers as their decimal text.
QByteArray toBytes(const QVariant &v);

std::optional<int32_t> toTimeout(const QVariant &v);
std::optional<int16_t> toEchoMode(const QVariant &v);

inline bool validTimeout(int32_t ms)
{
    return ms >= 0;
}

} // namespace buslink::args
