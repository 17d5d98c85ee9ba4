#pragma once

// How far a firmware transfer has come, in words for the status bar: the line being sent and,
// once a few lines have shown the pace, the time left (the share done is the bar's).

#include <QElapsedTimer>
#include <QString>

namespace remotepanel {

class TransferProgress
{
public:
    void start(int totalLines);
    // The line now being sent (1 for the first).
    void sending(int line);

    int total() const { return m_total; }
    int done() const { return m_done; }
    int percent() const;
    QString text() const;

    // The text for given figures; secondsLeft < 0 while the pace is unknown.
    static QString describe(int line, int total, qint64 secondsLeft);

private:
    int m_total = 0;
    int m_line = 0;
    int m_done = 0;
    QElapsedTimer m_clock;
};

} // namespace remotepanel
