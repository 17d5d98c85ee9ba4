#pragma once

// Bytes on the line as people read them: hexadecimal, and decoded with the names of the
// control characters (<EOT>01M100<ENQ>).

#include <QByteArray>
#include <QString>

namespace tool {

// Printable ASCII as itself, control characters by name, the rest as <xHH>.
QString decoded(const QByteArray &bytes);
QString hex(const QByteArray &bytes);
// One trace line: "> 04 30 31 ...   <EOT>01..." for sent, "<" for received; with a time stamp,
// "> 2027/01/02 12:52:53.123456  04 30 31 ...", as socat -v writes it.
QString traceLine(char direction, const QByteArray &bytes, const QString &stamp = QString());
// The time of day to the microsecond, "2027/01/02 12:52:53.123456".
QString timeStamp();

} // namespace tool
