#pragma once

// Clocks of this machine: the monotonic clock the simulator's log is stamped with, and the CPU
// time another process has used.

#include <QtGlobal>
#include <optional>

namespace benchpanel {

qint64 monotonicNs();

struct CpuTime
{
    double user = 0;   // seconds
    double system = 0; // seconds
    double total() const { return user + system; }
};

// Seconds of one clock tick, the unit the kernel counts CPU time in.
double cpuTickSeconds();

// All threads of the process, those that ended included; nullopt when it is gone.
std::optional<CpuTime> processCpuTime(qint64 pid);

} // namespace benchpanel
