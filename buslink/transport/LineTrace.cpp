/*
 * Prints a run of bytes as one hex debug message.
 */
#include "LineTrace.h"

#include <QByteArray>

Q_LOGGING_CATEGORY(lcBusLine, "buslink.line", QtWarningMsg)

namespace buslink::linetrace {

void log(char direction, const char *data, qsizetype size)
{
    // Wraps the caller's bytes without copying; toHex makes the new string.
    const QByteArray hex = QByteArray::fromRawData(data, size).toHex(' ').toUpper();
    qCDebug(lcBusLine, "%c %s", direction, hex.constData());
}

} // namespace buslink::linetrace
