/*
 * Turns the simulator's log text into typed events. One pattern splits a line into time, category
 * and message; the category and the message's first words then choose the kind, and lines that fit
 * no kind are dropped. Events keep the order of the log and are not sorted.
 */
#include "SimLog.h"

#include <QRegularExpression>

namespace benchpanel {

namespace {

QByteArray hexBytes(QStringView hex)
{
    return QByteArray::fromHex(hex.toLatin1());
}

} // namespace

QList<SimEvent> parseSimLog(const QByteArray &log)
{
    // "  3621.704 tqv318.sim.wire: tx 61 30 03 52 | a0<ETX>R"
    static const QRegularExpression line(QStringLiteral("^\\s*(\\d+)\\.(\\d{3}) (\\S+): (.*)$"));
    QList<SimEvent> events;
    for (const QByteArray &raw : log.split('\n')) {
        const QString text = QString::fromLatin1(raw);
        const auto m = line.match(text);
        if (!m.hasMatch()) continue;
        SimEvent e;
        // "3621.704" becomes 3621704500000 ns: the logged millisecond plus half of one.
        e.ns = m.captured(1).toLongLong() * 1000000000LL + m.captured(2).toLongLong() * 1000000LL +
               500000;
        const QString category = m.captured(3);
        const QString message = m.captured(4);
        // Splitting an empty message still yields one empty word, so words[0] exists below.
        const QStringList words = message.split(u' ');
        if (category == u"tqv318.sim.wire") {
            const qsizetype bar = message.indexOf(QStringLiteral(" | "));
            // The hex text lies between the three characters of "rx " or "tx " and the bar. In "tx
            // 61 30 03 52 | a0<ETX>R" the bar is at 14, so 11 characters are taken; fromHex skips
            // the spaces.
            if ((words[0] == u"rx" || words[0] == u"tx") && bar > 3) {
                e.kind = words[0] == u"rx" ? SimEvent::Rx : SimEvent::Tx;
                e.bytes = hexBytes(QStringView(message).mid(3, bar - 3));
            } else if ((words[0] == u"command" || words[0] == u"enquiry") && words.size() >= 4 &&
                       words.back() == u"ok") {
                e.kind = words[0] == u"command" ? SimEvent::Command : SimEvent::Enquiry;
                e.text = words[1];
            } else {
                continue;
            }
        } else if (category == u"tqv318.sim.instrument" && words[0] == u"lcd") {
            e.kind = SimEvent::Display;
            // Drops "lcd " and keeps the rest as logged.
            e.text = message.mid(4);
        } else if (category == u"tqv318.sim.link" && message.startsWith(QStringLiteral("COM")) &&
                   message.contains(QStringLiteral(" -> "))) {
            e.kind = SimEvent::Ready;
            e.text = message;
        } else if (category == u"tqv318.sim.link" &&
                   message.startsWith(QStringLiteral("client opened"))) {
            e.kind = SimEvent::ClientOpen;
        } else {
            continue;
        }
        events.append(e);
    }
    return events;
}

QString logReadable(const QByteArray &bytes)
{
    QString out;
    for (const char ch : bytes) {
        const auto c = quint8(ch);
        // The smallest value here is 127, or 7F, so the escape has two digits without padding.
        if (c > 126)
            out += QStringLiteral("\\x") + QString::number(c, 16).toUpper();
        else
            out += QLatin1Char(ch);
    }
    return out;
}

} // namespace benchpanel
