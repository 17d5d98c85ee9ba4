#pragma once

// The simulator's log read back as timed events. The simulator runs with
// QT_MESSAGE_PATTERN = MessagePattern, whose "%{time boot}" stamps every line with CLOCK_MONOTONIC
// in whole milliseconds, the clock this program takes its own times from.

#include <QByteArray>
#include <QList>
#include <QString>

namespace benchpanel {

inline constexpr char MessagePattern[] = "%{time boot} %{category}: %{message}";

struct SimEvent
{
    enum Kind {
        Rx,         // bytes read from the line
        Tx,         // a reply's first character leaves; bytes: the whole reply
        Command,    // a command block decoded; text: "01M103"
        Enquiry,    // an enquiry block decoded; text: "01M101"
        Display,    // the instrument changed its display; text: its two lines as the log shows them
        Ready,      // the pseudo-terminal is registered
        ClientOpen, // a client opened the port
    };
    Kind kind = Rx;
    // The middle of the logged millisecond: the true time is within 0.5 ms of it.
    qint64 ns = 0;
    QByteArray bytes;
    QString text;
};

QList<SimEvent> parseSimLog(const QByteArray &log);

// How the log writes a byte of a line: itself when printable, else \xNN (as in "23.5\xDFC").
QString logReadable(const QByteArray &bytes);

} // namespace benchpanel
