#include "ReadArguments.h"

#include <QString>
#include <cmath>
#include <limits>

namespace buslink::args {

QByteArray toBytes(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::QByteArray:
        return v.toByteArray();
    case QMetaType::QString:
        return v.toString().toLatin1();
    case QMetaType::UnknownType:
        return {};
    default:
        return v.toString().toLatin1();
    }
}

// Whole numbers, from numeric types or from texts that spell one; halves round away from zero.
static std::optional<int64_t> toInteger(const QVariant &v)
{
    if (!v.isValid()) return 0;
    bool ok = false;
    double value = 0;
    switch (v.metaType().id()) {
    case QMetaType::QByteArray:
    case QMetaType::QString:
        value = v.toString().trimmed().toDouble(&ok);
        break;
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return v.toLongLong(); // the usual case, exact without a detour through a double
    default:
        if (v.canConvert<double>()) value = v.toDouble(&ok);
        break;
    }
    if (!ok || !std::isfinite(value) || std::fabs(value) > 9.0e15) return std::nullopt;
    return static_cast<int64_t>(std::llround(value));
}

std::optional<int32_t> toTimeout(const QVariant &v)
{
    const std::optional<int64_t> n = toInteger(v);
    if (!n || *n < 0 || *n > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(*n);
}

std::optional<int16_t> toEchoMode(const QVariant &v)
{
    const std::optional<int64_t> n = toInteger(v);
    if (!n || *n < std::numeric_limits<int16_t>::min() || *n > std::numeric_limits<int16_t>::max())
        return std::nullopt;
    return static_cast<int16_t>(*n);
}

} // namespace buslink::args
