#pragma once

// One arrangement of sessions measured: their CPU time while they poll displays that do not
// change, then display changes on the instruments to their arrival at the subscriber, each beside
// a change on the panel window of this process, at the same moment.

#include "Latencies.h"
#include "ProcCpu.h"
#include "Sessions.h"

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <map>
#include <memory>

namespace remotepanel {
class Form1;
}

namespace benchpanel {
class SimProcess;
}

namespace benchmqtt {

class Broker;
class DesktopPanel;
class DisplayWatch;

struct CpuWindow
{
    double seconds = 0;
    benchpanel::CpuTime sessions;
    benchpanel::CpuTime desktop;
    benchpanel::CpuTime broker;
    int changes = 0; // display changes made in the window
    // 01M101 enquiries a second that each instrument received: what the CPU time paid for.
    double pollsMin = 0;
    double pollsMedian = 0;
};

struct PhaseResult
{
    QString name;
    Layout layout = Layout::ProcessEach;
    int instruments = 0;
    int processes = 0;
    QString error;              // empty when measured
    CpuWindow still;            // polling, no display changes
    CpuWindow changing;         // while the latency samples run
    QList<double> subscriberMs; // display change to its arrival at the subscriber
    QList<double> windowMs;     // display change to the window's session holding it
    int missing = 0;            // samples without one of the two
};

struct Rig
{
    Broker &broker;
    DisplayWatch &watch;
    remotepanel::Form1 &window;
    benchpanel::SimProcess &windowSim;
    DesktopPanel &desktop;
    benchpanel::SimProcess &desktopSim;
    std::map<int, benchpanel::SimProcess *> fleet; // by port
    QString panelBinary;
    QString folder;
    int baud = 115200;
    int settleMs = 1000; // after every session has published, before anything is measured
};

class Phase
{
public:
    Phase(Rig &rig, quint32 seed);

    PhaseResult run(const QString &name, Layout layout, const QList<int> &ports, int cpuMs,
                    int samples);

private:
    bool waitForSessions(Sessions &sessions, const QList<int> &ports, qint64 sinceNs,
                         QString *error);
    CpuWindow measureStill(Sessions &sessions, const QList<int> &ports, int ms, QString *error);
    void sample(Sessions &sessions, const QList<int> &ports, int samples, PhaseResult &r);
    QByteArray nextMark(benchpanel::SimProcess &sim);

    Rig &m_rig;
    QRandomGenerator m_random;
    std::map<const benchpanel::SimProcess *, int> m_values;
};

} // namespace benchmqtt
