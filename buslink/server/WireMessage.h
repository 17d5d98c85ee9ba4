#pragma once

// Values in and out of libdbus messages, in the forms of WireValues.h: the arguments of a call
// read with the message's iterators, and replies, errors and signals written the same way.

#include "DBusRefs.h"
#include "WireValues.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace buslinkd::wire {

// b bool, y uchar, n short, q ushort, i int, u uint, x qlonglong, t qulonglong, d double,
// s QString, ay QByteArray, as QStringList, v Variant, anything else Compound.
QVariantList readArguments(DBusMessage *message);

// No member takes more than a few texts: a call that carries more waits in no queue.
constexpr qsizetype MaxCallBytes = 1024 * 1024;

struct Extent
{
    // The longest text among the arguments, in characters as readArguments would give them,
    // looked for inside variants and containers; a length up to MaxText may be counted in bytes.
    qsizetype longestText = 0;
    // What the arguments carry: texts and byte arrays by their bytes, other values as 8 each.
    qsizetype bytes = 0;
};
Extent measure(DBusMessage *message);

// Appends `values` as they are typed (signatureOf). False for a value without a D-Bus form.
bool append(DBusMessage *message, const QVariantList &values);

// What a call says about itself, as text.
QString member(DBusMessage *call);
QString interface(DBusMessage *call);
QString path(DBusMessage *call);
QString sender(DBusMessage *call);
QString signature(DBusMessage *call);
inline bool wantsReply(DBusMessage *call)
{
    return !dbus_message_get_no_reply(call);
}

// A reply with `values`; an error reply when they cannot be written.
Message reply(DBusMessage *call, const QVariantList &values = {});
Message errorReply(DBusMessage *call, const char *name, const QString &text);
Message errorReply(DBusMessage *call, const QString &name, const QString &text);
// A reply of one object path (o), or of a list of them (ao).
Message pathReply(DBusMessage *call, const QString &path);
Message pathsReply(DBusMessage *call, const QStringList &paths);

} // namespace buslinkd::wire
