#pragma once

// The simulator unplugged and plugged in again under a running panel window: how long from the
// simulator's new port being registered to the panel showing the display again, and how many
// times the panel opened the port for each plug.

#include "SimLog.h"

#include <QList>
#include <QString>

namespace remotepanel {
class Form1;
}

namespace benchpanel {

class SimProcess;

struct ReplugFigures
{
    QList<double> latencyMs; // the port registered again -> the panel holds the display
    int plugs = 0;
    int opens = 0; // the panel's opens of the port while it was plugged in
    int missing = 0;
};

struct Replugs
{
    QList<qint64> shownNs; // the panel showed the display again
    QString error;
};

// `count` times: unplug, wait until the panel has blanked, plug in again at a random moment of
// the poll cycle, wait until the panel shows the display.
Replugs replugRepeatedly(remotepanel::Form1 &form, SimProcess &sim, int count, quint32 seed);

// Each plug is timed from the simulator's log line that registers the port again.
ReplugFigures replugLatencies(const Replugs &replugs, const QList<SimEvent> &events);

} // namespace benchpanel
