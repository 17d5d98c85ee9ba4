#pragma once

#include "Phase.h"

#include <QTextStream>

namespace benchmqtt {

struct RunInfo
{
    QString broker;    // "mosquitto 2.0.11 on 127.0.0.1:40117"
    QString loadStart; // /proc/loadavg
    QString loadEnd;
    int cpus = 0;
    double machineBusy = 0; // % of all CPUs busy over the run, this run's programs included
    int baud = 115200;
    quint32 seed = 0;
};

// The subscriber's p99 may be at most this much above the window's.
inline constexpr double TargetMs = 15.0;

void printReport(QTextStream &out, const RunInfo &info, const QList<PhaseResult> &phases);

} // namespace benchmqtt
