/*
 * Builds the text of a trace line: direction, optional time stamp, the bytes in hexadecimal, then
 * the same bytes decoded. These functions only return strings; printing is left to the caller.
 */
#include "Trace.h"

#include <ctime>

namespace tool {

QString decoded(const QByteArray &bytes)
{
    static const char *const names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                          "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                          "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                          "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    QString out;
    for (const char ch : bytes) {
        // Where char is signed, 0xDF would be negative, pass the test for c < 32 and index outside
        // the table.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32)
            out += QLatin1Char('<') + QLatin1String(names[c]) + QLatin1Char('>');
        else if (c == 127)
            out += QStringLiteral("<DEL>");
        else if (c > 127)
            out += QStringLiteral("<x%1>").arg(QString::number(c, 16).toUpper());
        else
            out += QLatin1Char(ch);
    }
    return out;
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString traceLine(char direction, const QByteArray &bytes, const QString &stamp)
{
    const QString lead =
        QString(QLatin1Char(direction)) +
        (stamp.isEmpty() ? QString() : QLatin1Char(' ') + stamp + QLatin1Char(' '));
    // One arg call fills all three places in a single pass, so a %1 among the decoded bytes stays
    // as it is.
    return QStringLiteral("%1 %2   %3").arg(lead, hex(bytes), decoded(bytes));
}

QString timeStamp()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[40];
    const size_t n = strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    // Nanoseconds are cut to microseconds and padded to six digits: 5000 ns gives .000005.
    return QString::fromLatin1(text, qsizetype(n)) +
           QStringLiteral(".%1").arg(now.tv_nsec / 1000, 6, 10, QLatin1Char('0'));
}

} // namespace tool
