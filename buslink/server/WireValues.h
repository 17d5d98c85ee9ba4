#pragma once

// Values between the bus object and D-Bus. Bytes on the line travel as strings of one character
// per byte (U+0001-U+00FF, and U+2400 for byte 0, which a D-Bus string cannot carry); an optional
// argument is omitted by an empty array; "nothing" comes back as an empty array of variants.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace buslinkd {

// A call that fails with a D-Bus error; `name` is the error name.
// Error names the server answers with.
namespace errors {
inline constexpr char Failed[] = "org.freedesktop.DBus.Error.Failed";
inline constexpr char AccessDenied[] = "org.freedesktop.DBus.Error.AccessDenied";
inline constexpr char InvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr char LimitsExceeded[] = "org.freedesktop.DBus.Error.LimitsExceeded";
inline constexpr char UnknownObject[] = "org.freedesktop.DBus.Error.UnknownObject";
inline constexpr char UnknownInterface[] = "org.freedesktop.DBus.Error.UnknownInterface";
inline constexpr char UnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr char UnknownProperty[] = "org.freedesktop.DBus.Error.UnknownProperty";
inline constexpr char PropertyReadOnly[] = "org.freedesktop.DBus.Error.PropertyReadOnly";
inline constexpr char PropertyWriteOnly[] = "org.freedesktop.DBus.Error.PropertyWriteOnly";
} // namespace errors

class CallFailure : public std::runtime_error
{
public:
    CallFailure(QString name, const QString &message)
        : std::runtime_error(message.toStdString()), name(std::move(name))
    {
    }
    QString name;
};

[[noreturn]] void invalidArgs(const QString &message);

namespace wire {

// A D-Bus variant (v) among the values.
struct Variant
{
    QVariant value;
};

// A value with no plain Qt form: an object path, a signature, a descriptor, a structure, a
// dictionary or an array of anything but bytes and strings. Arrays and structures hold their
// elements, a dictionary its keys and values in turn, the others their text.
struct Compound
{
    QString signature;
    QVariantList items;
};

// One item of a reply, as D-Bus carries it: (ss), label and value.
struct ZelbusItem
{
    QString label;
    QString value;
};

constexpr char16_t NulStandIn = u'\u2400';
// Longer than any Zelbus exchange, setting or host name; a longer text is refused.
constexpr qsizetype MaxText = 64 * 1024;

QString fromBytes(const QByteArray &bytes);
// `what` names the argument or property in the error.
QByteArray toBytes(const QString &text, const QString &what);

// The D-Bus signature of a value as it was read from a message or will be written into one.
QString signatureOf(const QVariant &value);

// A library variant (empty, number, bytes, text, list) as a value for a message.
QVariant fromLibrary(const QVariant &value);

// The inner value of a `v` argument: nullopt for an omitted one, else a number or bytes.
std::optional<QVariant> optionalArgument(const QVariant &value, const QString &what);

// A whole number of any D-Bus integer type, within min..max.
int64_t toInteger(const QVariant &value, int64_t min, int64_t max, const QString &what);
bool toBool(const QVariant &value, const QString &what);
QString toText(const QVariant &value, const QString &what);

// What a D-Bus variant holds, with Variant layers taken off.
QVariant unwrap(const QVariant &value);

} // namespace wire
} // namespace buslinkd

Q_DECLARE_METATYPE(buslinkd::wire::Variant)
Q_DECLARE_METATYPE(buslinkd::wire::Compound)
Q_DECLARE_METATYPE(buslinkd::wire::ZelbusItem)
