#pragma once

#include <QByteArrayView>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcSim)        // start, stop, mode changes
Q_DECLARE_LOGGING_CATEGORY(lcWire)       // every byte received and sent
Q_DECLARE_LOGGING_CATEGORY(lcLink)       // pseudo-terminal and socket
Q_DECLARE_LOGGING_CATEGORY(lcPortMap)    // serial device map entries
Q_DECLARE_LOGGING_CATEGORY(lcInstrument) // the tester's own events
Q_DECLARE_LOGGING_CATEGORY(lcLoader)     // the flash loader
Q_DECLARE_LOGGING_CATEGORY(lcControl)    // the control input

namespace tqvsim::log {

// "04 30 31 05 79" for the log.
QString hex(QByteArrayView bytes);
// "<EOT>01M101<ENQ>y": control characters by name, codes above 126 as \xNN.
QString readable(QByteArrayView bytes);

// Timestamps and category in front of every message, unless QT_MESSAGE_PATTERN says otherwise.
void install();

} // namespace tqvsim::log
