/*
 * Defines the logging categories, renders raw bytes as hex or as readable text for log lines, and
 * sets the message pattern.
 */
#include "Log.h"

Q_LOGGING_CATEGORY(lcSim, "tqv318.sim")
Q_LOGGING_CATEGORY(lcWire, "tqv318.sim.wire")
Q_LOGGING_CATEGORY(lcLink, "tqv318.sim.link")
Q_LOGGING_CATEGORY(lcPortMap, "tqv318.sim.portmap")
Q_LOGGING_CATEGORY(lcInstrument, "tqv318.sim.instrument")
Q_LOGGING_CATEGORY(lcLoader, "tqv318.sim.loader")
Q_LOGGING_CATEGORY(lcControl, "tqv318.sim.control")

namespace tqvsim::log {

QString hex(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex(' ').toUpper());
}

QString readable(QByteArrayView bytes)
{
    static const char *const names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                          "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                          "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                          "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    QString out;
    for (char ch : bytes) {
        // Where char is signed, codes from 128 up are negative; without the cast they would pass
        // the test below and index names before its start.
        const auto c = quint8(ch);
        if (c < 32)
            out += u'<' + QLatin1String(names[c]) + u'>';
        else if (c > 126)
            out += QStringLiteral("\\x") + QString::number(c, 16).toUpper();
        else
            out += QLatin1Char(char(c));
    }
    return out;
}

void install()
{
    // A pattern set by the user in the environment is kept; an empty variable counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
        qSetMessagePattern(
            QStringLiteral("tqv318-sim: %{time hh:mm:ss.zzz} %{if-warning}warning "
                           "%{endif}%{if-critical}error %{endif}%{category}: %{message}"));
}

} // namespace tqvsim::log
