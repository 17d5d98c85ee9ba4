// Fuzz target: the conversions of a read's or send's optional arguments. Byte 0 chooses the type
// the variant holds (text as bytes, as a string, a whole number of 32 or 64 bits, a double, a
// bool, nothing); the rest is its value. Checks that a time-out and an echo mode are only ever
// given inside their ranges, that a conversion agrees with the decimal text of the same number,
// and that a termination keeps the bytes it was given.

#include "protocol/ReadArguments.h"

#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace buslink;

namespace {

void require(bool ok)
{
    if (!ok) std::abort();
}

template <typename T> T read(const uint8_t *data, size_t size)
{
    T value{};
    std::memcpy(&value, data, std::min(size, sizeof value));
    return value;
}

// What a whole number must convert to, worked out here: the time-out takes 0 to INT32_MAX, the
// echo mode the 16-bit range, and nothing else.
void checkWhole(int64_t n, const QVariant &v)
{
    const std::optional<int32_t> t = args::toTimeout(v);
    const bool inTimeout = n >= 0 && n <= std::numeric_limits<int32_t>::max();
    require(t.has_value() == inTimeout);
    if (t) require(*t == n);
    const std::optional<int16_t> e = args::toEchoMode(v);
    const bool inEcho =
        n >= std::numeric_limits<int16_t>::min() && n <= std::numeric_limits<int16_t>::max();
    require(e.has_value() == inEcho);
    if (e) require(*e == n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t kind = data[0] % 7;
    const uint8_t *value = data + 1;
    const size_t n = size - 1;
    const QByteArray bytes(reinterpret_cast<const char *>(value), qsizetype(n));

    QVariant v;
    switch (kind) {
    case 0:
        v = bytes;
        require(args::toBytes(v) == bytes);
        break;
    case 1:
        v = QString::fromLatin1(bytes);
        require(args::toBytes(v) == bytes);
        break;
    case 2:
        v = read<int32_t>(value, n);
        checkWhole(v.toInt(), v);
        // The same number as decimal text, with the spaces a conversion allows.
        checkWhole(v.toInt(), QVariant(u' ' + QString::number(v.toInt()) + u' '));
        require(args::toBytes(v) == QByteArray::number(v.toInt()));
        break;
    case 3: {
        const auto w = read<qint64>(value, n);
        v = w;
        // Beyond what a double holds exactly, a number is refused rather than rounded.
        if (w >= -9'000'000'000'000'000LL && w <= 9'000'000'000'000'000LL) checkWhole(w, v);
        break;
    }
    case 4: {
        const double d = read<double>(value, n);
        v = d;
        if (std::isfinite(d) && std::fabs(d) <= 9.0e15)
            checkWhole(std::llround(d), v);
        else {
            require(!args::toTimeout(v));
            require(!args::toEchoMode(v));
        }
        break;
    }
    case 5:
        v = n > 0 && (value[0] & 1);
        checkWhole(v.toBool() ? 1 : 0, v);
        break;
    default:
        // Holds nothing: counts as given, an empty termination and 0.
        require(args::toBytes(v).isEmpty());
        checkWhole(0, v);
        break;
    }

    // Whatever the variant holds, a result stays in range.
    if (const auto t = args::toTimeout(v)) require(*t >= 0 && args::validTimeout(*t));
    (void)args::toEchoMode(v);
    (void)args::toBytes(v);
    return 0;
}
