#pragma once

// The figures of one run, side by side for the baud rates, with their targets.

#include "Latencies.h"
#include "PanelCpu.h"
#include "Replug.h"

#include <QList>
#include <QString>

class QTextStream;

namespace benchpanel {

struct Plan
{
    bool quick = false;
    int cpuSeconds = 20;
    quint32 seed = 0;
    struct Rate
    {
        int baud;
        int presses;
        int changes;
        int plugs;
    };
    QList<Rate> rates;
};

struct RateResult
{
    int baud = 0;
    QString error; // the run at this rate stopped early
    CpuFigures cpu;
    KeyFigures keys;
    QString keysError;
    DisplayFigures display;
    QString displayError;
    ReplugFigures replug;
    QString replugError;
};

void printReport(QTextStream &out, const Plan &plan, const QList<RateResult> &results);

} // namespace benchpanel
