/*
 * Turns the number of the line being sent and the time since start() into a percentage and a
 * status text, with start() resetting the counts and clock.
 */
#include "TransferProgress.h"

#include <QCoreApplication>
#include <cmath>

namespace remotepanel {

void TransferProgress::start(qint64 totalLines)
{
    m_total = totalLines;
    m_line = 0;
    m_done = 0;
    m_clock.start();
}

void TransferProgress::sending(qint64 line)
{
    m_line = line;
    m_done = line - 1;
}

int TransferProgress::percent() const
{
    return m_total > 0 ? int(double(m_done) * 100 / double(m_total)) : 0;
}

QString TransferProgress::text() const
{
    // Stays -1 until the pace is known; then 10 of 50 lines in 5000 ms give 20 seconds.
    qint64 left = -1;
    // A couple of lines and a second give a pace worth showing.
    if (m_done >= 2 && m_clock.elapsed() >= 1000)
        left = qint64(std::ceil(double(m_clock.elapsed()) * double(m_total - m_done) /
                                double(m_done) / 1000));
    return describe(m_line, m_total, left);
}

QString TransferProgress::describe(qint64 line, qint64 total, qint64 secondsLeft)
{
    QString text =
        QCoreApplication::translate("TransferProgress", "Line %1 of %2").arg(line).arg(total);
    if (secondsLeft >= 0) {
        // Minutes are not split into hours: 125 gives 2:05, 3600 gives 60:00.
        const QString clock = QStringLiteral("%1:%2")
                                  .arg(secondsLeft / 60)
                                  .arg(secondsLeft % 60, 2, 10, QLatin1Char('0'));
        text += QCoreApplication::translate("TransferProgress", ", %1 left").arg(clock);
    }
    return text;
}

} // namespace remotepanel
