#pragma once

// How far a firmware transfer has come, in words for the status bar: the line being sent and,
// once a few lines have shown the pace, the time left (the share done is the bar's).

#include <QElapsedTimer>
#include <QString>

namespace remotepanel {

class TransferProgress
{
public:
    void start(qint64 totalLines);
    // The line now being sent (1 for the first).
    void sending(qint64 line);

    qint64 total() const { return m_total; }
    qint64 done() const { return m_done; }
    int percent() const;
    QString text() const;

    // The text for given figures; secondsLeft < 0 while the pace is unknown.
    static QString describe(qint64 line, qint64 total, qint64 secondsLeft);

private:
    qint64 m_total = 0;
    qint64 m_line = 0;
    qint64 m_done = 0;
    QElapsedTimer m_clock;
};

} // namespace remotepanel
