#pragma once

// Bytes on the line as people read them: hexadecimal, and decoded with the names of the
// control characters (<EOT>01M100<ENQ>).

#include <QByteArray>
#include <QString>

namespace tool {

// Printable ASCII as itself, control characters by name, the rest as <xHH>.
QString decoded(const QByteArray &bytes);
QString hex(const QByteArray &bytes);
// One trace line: "> 04 30 31 ...  <EOT>01..." for sent, "<" for received.
QString traceLine(char direction, const QByteArray &bytes);

} // namespace tool
