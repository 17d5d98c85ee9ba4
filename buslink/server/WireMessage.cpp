/*
 * Converts the arguments of D-Bus messages to Qt values and back, and builds the replies and
 * errors the server sends. Reading walks the arguments with a libdbus iterator and recurses into
 * containers; a value with no plain Qt type becomes a Compound that carries its signature. Writing
 * picks the wire type from the value's Qt type and knows fewer types, so not everything that can
 * be read can be written back. measure makes the same walk without building values, so that a
 * call's size can be judged before it is queued.
 */
#include "WireMessage.h"

#include <QVariantMap>
#include <algorithm>

namespace buslinkd::wire {

namespace {

// libdbus returns null for a header field that is absent; the null QString made from it answers
// true to isEmpty().
QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Declared ahead because the readers call one another: a value may be an array or a struct, whose
// elements are values again.
QVariant readValue(DBusMessageIter *it);

QVariantList readAll(DBusMessageIter *it)
{
    QVariantList values;
    // The type is INVALID once the iterator is past the last element, so an empty container simply
    // gives an empty list.
    while (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_INVALID) {
        values << readValue(it);
        dbus_message_iter_next(it);
    }
    return values;
}

// T must have exactly the size of the wire type, since libdbus writes through the pointer: a
// boolean takes a dbus_bool_t, which is four bytes, and not a bool. For a text the result points
// into the message and is valid only as long as the message is.
template <typename T> T basic(DBusMessageIter *it)
{
    T value{};
    dbus_message_iter_get_basic(it, &value);
    return value;
}

QString iterSignature(DBusMessageIter *it)
{
    // This string is allocated for the caller, unlike one read with basic(), and has to be freed
    // with dbus_free.
    char *sig = dbus_message_iter_get_signature(it);
    const QString s = fromUtf8(sig);
    dbus_free(sig);
    return s;
}

// Arrays of bytes and of strings get Qt types of their own. Any other array becomes a Compound
// whose signature keeps the element type even when there are no elements: an empty array of int32
// still reads as ai.
QVariant readArray(DBusMessageIter *it)
{
    const int element = dbus_message_iter_get_element_type(it);
    DBusMessageIter sub;
    if (element == DBUS_TYPE_BYTE) {
        dbus_message_iter_recurse(it, &sub);
        const char *bytes = nullptr;
        int n = 0;
        dbus_message_iter_get_fixed_array(&sub, &bytes, &n);
        // Makes a copy, because bytes points into the message.
        return QByteArray(bytes, n);
    }
    if (element == DBUS_TYPE_STRING) {
        QStringList texts;
        dbus_message_iter_recurse(it, &sub);
        while (dbus_message_iter_get_arg_type(&sub) == DBUS_TYPE_STRING) {
            texts << fromUtf8(basic<const char *>(&sub));
            dbus_message_iter_next(&sub);
        }
        return texts;
    }
    Compound c{iterSignature(it), {}};
    dbus_message_iter_recurse(it, &sub);
    while (dbus_message_iter_get_arg_type(&sub) != DBUS_TYPE_INVALID) {
        if (dbus_message_iter_get_arg_type(&sub) == DBUS_TYPE_DICT_ENTRY) {
            DBusMessageIter entry;
            dbus_message_iter_recurse(&sub, &entry);
            // Appending a list adds its elements one by one, so keys and values lie in turn: two
            // entries give four items.
            c.items << readAll(&entry);
        } else {
            c.items << readValue(&sub);
        }
        dbus_message_iter_next(&sub);
    }
    return QVariant::fromValue(c);
}

QVariant readValue(DBusMessageIter *it)
{
    switch (dbus_message_iter_get_arg_type(it)) {
    case DBUS_TYPE_BOOLEAN:
        return bool(basic<dbus_bool_t>(it));
    case DBUS_TYPE_BYTE:
        return QVariant::fromValue(basic<uchar>(it));
    case DBUS_TYPE_INT16:
        return QVariant::fromValue(basic<short>(it));
    case DBUS_TYPE_UINT16:
        return QVariant::fromValue(basic<ushort>(it));
    case DBUS_TYPE_INT32:
        return QVariant::fromValue(int(basic<dbus_int32_t>(it)));
    case DBUS_TYPE_UINT32:
        return QVariant::fromValue(uint(basic<dbus_uint32_t>(it)));
    case DBUS_TYPE_INT64:
        return QVariant::fromValue(qlonglong(basic<dbus_int64_t>(it)));
    case DBUS_TYPE_UINT64:
        return QVariant::fromValue(qulonglong(basic<dbus_uint64_t>(it)));
    case DBUS_TYPE_DOUBLE:
        return basic<double>(it);
    case DBUS_TYPE_STRING:
        return fromUtf8(basic<const char *>(it));
    case DBUS_TYPE_OBJECT_PATH:
    case DBUS_TYPE_SIGNATURE:
        // Paths and signatures keep their o or g, so that they are not mistaken for an ordinary
        // text, which reads as a QString.
        return QVariant::fromValue(
            Compound{iterSignature(it), {fromUtf8(basic<const char *>(it))}});
    case DBUS_TYPE_UNIX_FD:
        // The descriptor is left in the message: reading it out would give a duplicate that
        // somebody has to close.
        return QVariant::fromValue(Compound{QStringLiteral("h"), {}});
    case DBUS_TYPE_VARIANT: {
        DBusMessageIter sub;
        dbus_message_iter_recurse(it, &sub);
        // The wrapper records that the value came inside a variant; without it an i and a v
        // holding an i would look the same.
        return QVariant::fromValue(Variant{readValue(&sub)});
    }
    case DBUS_TYPE_ARRAY:
        return readArray(it);
    case DBUS_TYPE_STRUCT: {
        DBusMessageIter sub;
        dbus_message_iter_recurse(it, &sub);
        return QVariant::fromValue(Compound{iterSignature(it), readAll(&sub)});
    }
    default:
        return {};
    }
}

bool appendValue(DBusMessageIter *it, const QVariant &v);

bool appendText(DBusMessageIter *it, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const char *data = utf8.constData();
    return dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &data);
}

// Callers name T so that the value has the width libdbus reads for that type; a bool, for
// instance, is widened to dbus_bool_t first.
template <typename T> bool appendBasic(DBusMessageIter *it, int type, T value)
{
    return dbus_message_iter_append_basic(it, type, &value);
}

// Opens a container, fills it and closes it, or abandons it when filling fails.
template <typename Fill>
bool container(DBusMessageIter *it, int type, const char *signature, Fill fill)
{
    DBusMessageIter sub;
    if (!dbus_message_iter_open_container(it, type, signature, &sub)) return false;
    // A container that was opened must be either closed or abandoned before the message can be
    // used or freed.
    if (!fill(&sub)) {
        dbus_message_iter_abandon_container(it, &sub);
        return false;
    }
    return dbus_message_iter_close_container(it, &sub);
}

// Returns false for a type it has no case for, such as Compound, or when libdbus runs out of
// memory. A false inside a container passes up through each enclosing one and ends the whole
// append.
bool appendValue(DBusMessageIter *it, const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return appendBasic<dbus_bool_t>(it, DBUS_TYPE_BOOLEAN, v.toBool());
    case QMetaType::UChar:
        return appendBasic<uchar>(it, DBUS_TYPE_BYTE, v.value<uchar>());
    case QMetaType::Short:
        return appendBasic<dbus_int16_t>(it, DBUS_TYPE_INT16, v.value<short>());
    case QMetaType::UShort:
        return appendBasic<dbus_uint16_t>(it, DBUS_TYPE_UINT16, v.value<ushort>());
    case QMetaType::Int:
        return appendBasic<dbus_int32_t>(it, DBUS_TYPE_INT32, v.toInt());
    case QMetaType::UInt:
        return appendBasic<dbus_uint32_t>(it, DBUS_TYPE_UINT32, v.toUInt());
    case QMetaType::LongLong:
        return appendBasic<dbus_int64_t>(it, DBUS_TYPE_INT64, v.toLongLong());
    case QMetaType::ULongLong:
        return appendBasic<dbus_uint64_t>(it, DBUS_TYPE_UINT64, v.toULongLong());
    case QMetaType::Double:
        return appendBasic<double>(it, DBUS_TYPE_DOUBLE, v.toDouble());
    case QMetaType::QString:
        return appendText(it, v.toString());
    case QMetaType::QByteArray:
        return container(it, DBUS_TYPE_ARRAY, "y", [&](DBusMessageIter *sub) {
            const QByteArray bytes = v.toByteArray();
            const char *data = bytes.constData();
            return dbus_message_iter_append_fixed_array(sub, DBUS_TYPE_BYTE, &data,
                                                        int(bytes.size()));
        });
    case QMetaType::QStringList:
        return container(it, DBUS_TYPE_ARRAY, "s", [&](DBusMessageIter *sub) {
            for (const QString &t : v.toStringList())
                if (!appendText(sub, t)) return false;
            return true;
        });
    case QMetaType::QVariantList:
        return container(it, DBUS_TYPE_ARRAY, "v", [&](DBusMessageIter *sub) {
            // The elements of a D-Bus array share one signature, so each item is wrapped in a
            // Variant; a list may then mix an int and a text.
            for (const QVariant &item : v.toList())
                if (!appendValue(sub, QVariant::fromValue(Variant{item}))) return false;
            return true;
        });
    case QMetaType::QVariantMap:
        return container(it, DBUS_TYPE_ARRAY, "{sv}", [&](DBusMessageIter *sub) {
            const QVariantMap map = v.toMap();
            for (auto e = map.cbegin(); e != map.cend(); ++e) {
                // libdbus wants a null signature for dictionary entries and structs, and takes
                // their types from what is appended.
                const bool ok = container(sub, DBUS_TYPE_DICT_ENTRY, nullptr,
                                          [&](DBusMessageIter *entry) {
                                              return appendText(entry, e.key()) &&
                                                     appendValue(entry, QVariant::fromValue(
                                                                            Variant{e.value()}));
                                          });
                if (!ok) return false;
            }
            return true;
        });
    default:
        break;
    }
    // The ids of these types are given out at run time, so they cannot be case labels and are
    // compared here.
    if (v.metaType() == QMetaType::fromType<Variant>()) {
        const QVariant inner = v.value<Variant>().value;
        // A variant is opened with the signature of its content before the content is written.
        // signatureOf therefore has to agree with the cases here, and a type added to one needs
        // adding to the other.
        const QByteArray sig = signatureOf(inner).toLatin1();
        return container(it, DBUS_TYPE_VARIANT, sig.constData(),
                         [&](DBusMessageIter *sub) { return appendValue(sub, inner); });
    }
    if (v.metaType() == QMetaType::fromType<QList<ZelbusItem>>())
        return container(it, DBUS_TYPE_ARRAY, "(ss)", [&](DBusMessageIter *sub) {
            for (const ZelbusItem &item : v.value<QList<ZelbusItem>>()) {
                const bool ok =
                    container(sub, DBUS_TYPE_STRUCT, nullptr, [&](DBusMessageIter *s) {
                        return appendText(s, item.label) && appendText(s, item.value);
                    });
                if (!ok) return false;
            }
            return true;
        });
    return false;
}

// The longest text and the bytes of everything, in one walk over the arguments.
void measureIn(DBusMessageIter *it, Extent &extent)
{
    // A text abc and an int32 measure 3 + 8 = 11 bytes, with a longest text of 3. Containers add
    // nothing of their own, only what they hold.
    for (; dbus_message_iter_get_arg_type(it) != DBUS_TYPE_INVALID; dbus_message_iter_next(it)) {
        const int type = dbus_message_iter_get_arg_type(it);
        if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH ||
            type == DBUS_TYPE_SIGNATURE) {
            const char *text = basic<const char *>(it);
            const qsizetype bytes = qsizetype(qstrlen(text));
            extent.bytes += bytes;
            // Paths and signatures add to the bytes but are not held to the text limit.
            if (type != DBUS_TYPE_STRING) continue;
            // Characters are never more than bytes: only a long one is counted exactly.
            extent.longestText =
                std::max(extent.longestText,
                         bytes > MaxText ? QString::fromUtf8(text, bytes).size() : bytes);
        } else if (type == DBUS_TYPE_ARRAY &&
                   dbus_type_is_fixed(dbus_message_iter_get_element_type(it))) {
            DBusMessageIter sub;
            dbus_message_iter_recurse(it, &sub);
            const void *items = nullptr;
            int n = 0;
            // Elements of fixed size lie in one block, so one call gives their number and a long
            // array need not be walked.
            dbus_message_iter_get_fixed_array(&sub, &items, &n);
            const bool bytes = dbus_message_iter_get_element_type(it) == DBUS_TYPE_BYTE;
            // Bytes count one each and wider elements eight, whatever their real width: 1000 int32
            // values count as 8000.
            extent.bytes += qsizetype(n) * (bytes ? 1 : 8);
            // A byte array is held to the text limit as well, with each byte taken as a character.
            if (bytes) extent.longestText = std::max(extent.longestText, qsizetype(n));
        } else if (dbus_type_is_container(type)) {
            DBusMessageIter sub;
            dbus_message_iter_recurse(it, &sub);
            measureIn(&sub, extent);
        } else {
            extent.bytes += 8;
        }
    }
}

} // namespace

Extent measure(DBusMessage *message)
{
    Extent extent;
    DBusMessageIter it;
    // A message without arguments makes the init return false, and the extent stays as
    // constructed.
    if (dbus_message_iter_init(message, &it)) measureIn(&it, extent);
    return extent;
}

QVariantList readArguments(DBusMessage *message)
{
    DBusMessageIter it;
    if (!dbus_message_iter_init(message, &it)) return {};
    return readAll(&it);
}

// Stops at the first value that cannot be written. The values before it are in the message by
// then, so after a false the message should be thrown away, as reply does.
bool append(DBusMessage *message, const QVariantList &values)
{
    DBusMessageIter it;
    dbus_message_iter_init_append(message, &it);
    for (const QVariant &v : values)
        if (!appendValue(&it, v)) return false;
    return true;
}

QString member(DBusMessage *call)
{
    return fromUtf8(dbus_message_get_member(call));
}

QString interface(DBusMessage *call)
{
    return fromUtf8(dbus_message_get_interface(call));
}

QString path(DBusMessage *call)
{
    return fromUtf8(dbus_message_get_path(call));
}

QString sender(DBusMessage *call)
{
    return fromUtf8(dbus_message_get_sender(call));
}

QString signature(DBusMessage *call)
{
    return fromUtf8(dbus_message_get_signature(call));
}

Message reply(DBusMessage *call, const QVariantList &values)
{
    Message m = Message::adopt(dbus_message_new_method_return(call));
    // A partly written return is dropped for an error, so that the caller does not wait for an
    // answer that could not be built.
    if (!m || !append(m.get(), values))
        return errorReply(call, errors::Failed, QStringLiteral("the reply cannot be written"));
    return m;
}

// libdbus takes the destination and the serial being answered from the call, so the result can be
// sent as it is.
Message errorReply(DBusMessage *call, const char *name, const QString &text)
{
    return Message::adopt(dbus_message_new_error(call, name, text.toUtf8().constData()));
}

Message errorReply(DBusMessage *call, const QString &name, const QString &text)
{
    // The temporary bytes of the name live until the end of this statement, by which time the
    // message has been built.
    return errorReply(call, name.toUtf8().constData(), text);
}

// Adds the path by its D-Bus type, because append would send a QString as a plain string and has
// no case for object paths.
Message pathReply(DBusMessage *call, const QString &path)
{
    Message m = Message::adopt(dbus_message_new_method_return(call));
    const QByteArray p = path.toUtf8();
    const char *data = p.constData();
    if (m) dbus_message_append_args(m.get(), DBUS_TYPE_OBJECT_PATH, &data, DBUS_TYPE_INVALID);
    return m;
}

// Writes the array by hand for the same reason. An empty list still gives one argument, an empty
// array of paths, so the reply's signature does not depend on the number of objects.
Message pathsReply(DBusMessage *call, const QStringList &paths)
{
    Message m = Message::adopt(dbus_message_new_method_return(call));
    if (!m) return m;
    DBusMessageIter it;
    dbus_message_iter_init_append(m.get(), &it);
    container(&it, DBUS_TYPE_ARRAY, "o", [&](DBusMessageIter *sub) {
        for (const QString &p : paths) {
            const QByteArray utf8 = p.toUtf8();
            const char *data = utf8.constData();
            if (!dbus_message_iter_append_basic(sub, DBUS_TYPE_OBJECT_PATH, &data)) return false;
        }
        return true;
    });
    return m;
}

} // namespace buslinkd::wire
