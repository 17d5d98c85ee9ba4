#pragma once

// The CPU time of the real remotepanel program while it polls a display that does not change.

#include "ProcCpu.h"

#include <QString>

namespace benchpanel {

class SimProcess;
class Workspace;

struct CpuFigures
{
    QString error; // empty when measured
    double seconds = 0;
    CpuTime panel;
    CpuTime sim;
    int changeEnquiries = 0; // 01M101 blocks the simulator received in the window
    int displayReads = 0;    // 01M100 blocks
    int displayChanges = 0;  // expected none

    double percentOfCore() const { return seconds > 0 ? 100.0 * panel.total() / seconds : 0; }
    // One clock tick of CPU time in the window.
    double resolutionPercent() const
    {
        return seconds > 0 ? 100.0 * cpuTickSeconds() / seconds : 0;
    }
};

// Starts the program against the running simulator, waits until it polls, measures for
// `seconds` and ends it.
CpuFigures measurePanelCpu(const QString &panelBinary, SimProcess &sim, const Workspace &workspace,
                           int seconds);

} // namespace benchpanel
