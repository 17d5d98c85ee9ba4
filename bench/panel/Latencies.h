#pragma once

// The panel's times put together with the simulator's log. A pseudo-terminal carries what the
// panel writes at once, while the simulator sends at the line's speed; each block the panel
// writes on a path is therefore charged its line time, to give the time on a real line.

#include "SimLog.h"

#include <QByteArray>
#include <QList>

namespace benchpanel {

// One character at 8,N,1: start bit, 8 data bits, stop bit.
inline constexpr int BitsPerCharacter = 10;
inline qint64 characterNs(int baud)
{
    return qint64(BitsPerCharacter) * 1000000000LL / baud;
}
inline double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

struct KeyFigures
{
    QList<double> latencyMs; // key press to the last character of its block on the line
    double blockLineMs = 0;  // the block's own line time, included in the latency
    int blockCharacters = 0;
    int missing = 0; // presses whose block is not in the log
};

// The n-th press is answered by the first command block `block` logged after it.
KeyFigures keyLatencies(const QList<qint64> &pressNs, const QList<SimEvent> &events,
                        const QString &block, int baud);

struct DisplayChange
{
    qint64 triggerNs = 0; // the control command that changes the display was sent
    qint64 shownNs = 0;   // the panel holds the new lines
    QByteArray mark;      // bytes that only the new display holds
};

struct DisplayFigures
{
    QList<double> latencyMs; // display change to the last character of the 01M100 answer
    QList<double> beyondMs;  // the latency less the line time of the blocks on the path
    QList<double> shownMs;   // display change to the panel holding the new lines
    double lineMs = 0;       // line time of 01M101, its answer, 01M100 and its answer
    int lineCharacters = 0;
    int missing = 0;
};

DisplayFigures displayLatencies(const QList<DisplayChange> &changes, const QList<SimEvent> &events,
                                int baud);

} // namespace benchpanel
