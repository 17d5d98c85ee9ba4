/*
 * Turns values from their D-Bus forms into those the library takes, and back. Arguments lose their
 * variant layers first, then are checked for type, length or range and come out as bytes, numbers,
 * booleans or text. Results take the other way through fromLibrary, which picks forms that
 * signatureOf can name. An argument that fails a check ends in invalidArgs, whose exception
 * carries the error name and text, so a caller gets a usable value or none. No state is kept
 * between calls.
 */
#include "WireValues.h"

#include <QStringList>
#include <QVariantList>

namespace buslinkd {

void invalidArgs(const QString &message)
{
    // Always throws, so the checks below need no return after calling it.
    throw CallFailure(QString::fromLatin1(errors::InvalidArgs), message);
}

namespace wire {

QString fromBytes(const QByteArray &bytes)
{
    // Latin-1 gives each byte the character of the same number, so the length stays; only byte 0
    // is then swapped. Bytes 41 00 FF become U+0041 U+2400 U+00FF, which toBytes turns back.
    QString text = QString::fromLatin1(bytes);
    text.replace(QChar(0), QChar(NulStandIn));
    return text;
}

namespace {
void checkLength(const QString &text, const QString &what)
{
    // Counts UTF-16 units; a text of exactly MaxText passes.
    if (text.size() > MaxText)
        invalidArgs(QStringLiteral("%1: %2 characters are more than the %3 a text may have")
                        .arg(what)
                        .arg(text.size())
                        .arg(MaxText));
}
} // namespace

QByteArray toBytes(const QString &text, const QString &what)
{
    // Checked before the reserve, so an overlong text costs no allocation here.
    checkLength(text, what);
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Tested first, since U+2400 is above 0xFF and would be refused below.
        if (c == NulStandIn) {
            bytes.append('\0');
        } else if (c <= 0xFF) {
            bytes.append(char(c));
        } else {
            // The position counts from 1: a euro sign at index 2 is reported as character 3
            // (U+20AC).
            invalidArgs(QStringLiteral("%1: character %2 (U+%3) is not one byte; use U+0001 to "
                                       "U+00FF, and U+2400 for byte 0")
                            .arg(what)
                            .arg(i + 1)
                            .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0')));
        }
    }
    return bytes;
}

QVariant unwrap(const QVariant &value)
{
    QVariant v = value;
    // A variant may hold another variant, so one step is not enough.
    while (v.metaType() == QMetaType::fromType<Variant>())
        v = v.value<Variant>().value;
    return v;
}

QString signatureOf(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return QStringLiteral("b");
    case QMetaType::UChar:
        return QStringLiteral("y");
    case QMetaType::Short:
        return QStringLiteral("n");
    case QMetaType::UShort:
        return QStringLiteral("q");
    case QMetaType::Int:
        return QStringLiteral("i");
    case QMetaType::UInt:
        return QStringLiteral("u");
    case QMetaType::LongLong:
        return QStringLiteral("x");
    case QMetaType::ULongLong:
        return QStringLiteral("t");
    case QMetaType::Double:
        return QStringLiteral("d");
    case QMetaType::QString:
        return QStringLiteral("s");
    case QMetaType::QByteArray:
        return QStringLiteral("ay");
    case QMetaType::QStringList:
        return QStringLiteral("as");
    case QMetaType::QVariantList:
        return QStringLiteral("av");
    default:
        break;
    }
    // These types get their ids at run time or are compared the same way, so they cannot all be
    // case labels.
    if (value.metaType() == QMetaType::fromType<Variant>()) return QStringLiteral("v");
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) return QStringLiteral("a{sv}");
    if (value.metaType() == QMetaType::fromType<QList<ZelbusItem>>())
        return QStringLiteral("a(ss)");
    if (value.metaType() == QMetaType::fromType<Compound>())
        return value.value<Compound>().signature;
    // No signature here but the C++ type name, which still tells the reader of an error message
    // what was passed.
    return QString::fromLatin1(value.typeName());
}

QVariant fromLibrary(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        // An array rather than an invalid QVariant, which has no D-Bus form.
        return QVariant::fromValue(QVariantList());
    case QMetaType::QByteArray:
        return fromBytes(value.toByteArray());
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Double:
        return value;
    case QMetaType::QVariantList: {
        const QVariantList items = value.toList();
        // Stays true for an empty list, which therefore goes out as an empty "as", not "av".
        bool allText = true;
        for (const QVariant &item : items) {
            const int id = item.metaType().id();
            allText = allText && (id == QMetaType::QByteArray || id == QMetaType::QString);
        }
        if (allText) {
            QStringList texts;
            for (const QVariant &item : items)
                texts << (item.metaType().id() == QMetaType::QByteArray
                              ? fromBytes(item.toByteArray())
                              : item.toString());
            return texts;
        }
        // A mixed list keeps each item's own type: bytes and the int 5 become a QString and an
        // int.
        QVariantList out;
        for (const QVariant &item : items)
            out << fromLibrary(item);
        return out;
    }
    default:
        // Remaining numeric types, such as uint, widen to 64 bits and go out as "x".
        if (value.canConvert<qlonglong>()) return value.toLongLong();
        return value.toString();
    }
}

namespace {
bool isEmptyArray(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::QStringList:
        return v.toStringList().isEmpty();
    case QMetaType::QByteArray:
        return v.toByteArray().isEmpty();
    case QMetaType::QVariantList:
        return v.toList().isEmpty();
    default:
        break;
    }
    if (v.metaType() != QMetaType::fromType<Compound>()) return false;
    const Compound c = v.value<Compound>();
    // The leading "a" covers arrays and dictionaries; a structure begins with "(" and never counts
    // as omitted.
    return c.signature.startsWith(u'a') && c.items.isEmpty();
}

// ULongLong is left out because its upper half does not fit toLongLong; callers treat it
// separately.
bool isInteger(int id)
{
    switch (id) {
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return true;
    default:
        return false;
    }
}
} // namespace

std::optional<QVariant> optionalArgument(const QVariant &value, const QString &what)
{
    const QVariant v = unwrap(value);
    // Comes before the type checks, so an empty byte array means omitted while a filled one is
    // refused. An empty string is no omission: it yields empty bytes.
    if (isEmptyArray(v)) return std::nullopt;
    const int id = v.metaType().id();
    if (id == QMetaType::QString) return QVariant(toBytes(v.toString(), what));
    if (isInteger(id) || id == QMetaType::ULongLong || id == QMetaType::Double ||
        id == QMetaType::Bool)
        return v;
    invalidArgs(QStringLiteral("%1: expected a string or a number (or an empty array to omit it), "
                               "got a value of type %2")
                    .arg(what, signatureOf(v)));
}

int64_t toInteger(const QVariant &value, int64_t min, int64_t max, const QString &what)
{
    const QVariant v = unwrap(value);
    const int id = v.metaType().id();
    int64_t n = 0;
    if (isInteger(id)) {
        n = v.toLongLong();
    } else if (id == QMetaType::ULongLong) {
        const qulonglong u = v.toULongLong();
        // Compared while still unsigned: 9223372036854775808 would turn into INT64_MIN in the cast
        // and pass a range that reaches down to it.
        if (u > qulonglong(INT64_MAX))
            invalidArgs(
                QStringLiteral("%1: %2 is outside %3 to %4").arg(what).arg(u).arg(min).arg(max));
        n = int64_t(u);
    } else {
        // Doubles and booleans end here too, even 5.0.
        invalidArgs(QStringLiteral("%1: expected an integer, got a value of type %2")
                        .arg(what, signatureOf(v)));
    }
    // Both bounds are allowed values.
    if (n < min || n > max)
        invalidArgs(
            QStringLiteral("%1: %2 is outside %3 to %4").arg(what).arg(n).arg(min).arg(max));
    return n;
}

bool toBool(const QVariant &value, const QString &what)
{
    const QVariant v = unwrap(value);
    // No conversion from numbers: 0 and 1 are refused.
    if (v.metaType().id() != QMetaType::Bool)
        invalidArgs(QStringLiteral("%1: expected a boolean, got a value of type %2")
                        .arg(what, signatureOf(v)));
    return v.toBool();
}

QString toText(const QVariant &value, const QString &what)
{
    const QVariant v = unwrap(value);
    if (v.metaType().id() != QMetaType::QString)
        invalidArgs(QStringLiteral("%1: expected a string, got a value of type %2")
                        .arg(what, signatureOf(v)));
    // Only the length is limited; unlike toBytes, characters above U+00FF pass.
    checkLength(v.toString(), what);
    return v.toString();
}

} // namespace wire
} // namespace buslinkd
