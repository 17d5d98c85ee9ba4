/*
 * Runs remotepanel against a simulator that is already running and takes the difference of two CPU
 * readings for each program around a timed wait. Measuring begins only once polling is steady, and
 * the enquiries and display changes of the same period are then counted from the simulator's log.
 * Failures come back in the error text of the result.
 */
#include "PanelCpu.h"

#include "BenchLog.h"
#include "SimProcess.h"
#include "Workspace.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>

namespace benchpanel {

namespace {

// Waits in an event loop, so that process and timer events are still handled meanwhile.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The end is exclusive, so an event at exactly toNs is not counted.
int countEnquiries(const QList<SimEvent> &events, const char *text, qint64 fromNs, qint64 toNs)
{
    return int(std::count_if(events.begin(), events.end(), [&](const SimEvent &e) {
        return e.kind == SimEvent::Enquiry && e.text == QLatin1String(text) && e.ns >= fromNs &&
               e.ns < toNs;
    }));
}

} // namespace

CpuFigures measurePanelCpu(const QString &panelBinary, SimProcess &sim, const Workspace &workspace,
                           int seconds)
{
    CpuFigures f;
    QProcess panel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    panel.setProcessEnvironment(env);
    panel.setStandardOutputFile(workspace.file(QStringLiteral("remotepanel.out")));
    panel.setStandardErrorFile(workspace.file(QStringLiteral("remotepanel.err")));
    // Taken before the start, so that enquiries logged earlier do not count towards the 20 awaited
    // below.
    const qint64 startNs = monotonicNs();
    panel.start(panelBinary, {});
    if (!panel.waitForStarted(10000)) {
        f.error = QStringLiteral("cannot start %1: %2").arg(panelBinary, panel.errorString());
        return f;
    }

    // Start-up (window, artwork, the link's settling pauses) is not part of the figure: wait
    // until the program polls steadily.
    const QDeadlineTimer deadline(20000);
    while (countEnquiries(sim.events(), "01M101", startNs, monotonicNs()) < 20) {
        // Checking the state as well ends the wait at once when the program dies, rather than
        // after 20 s.
        if (deadline.hasExpired() || panel.state() != QProcess::Running) {
            f.error = QStringLiteral("remotepanel does not poll the simulator (see %1)")
                          .arg(workspace.file(QStringLiteral("remotepanel.err")));
            panel.kill();
            panel.waitForFinished(3000);
            return f;
        }
        pause(100);
    }
    pause(500);

    qCInfo(lcBench, "remotepanel polls; measuring its CPU time for %d s", seconds);
    // Both rounds read panel, simulator and clock in the same order, so the CPU differences and t1
    // - t0 cover nearly the same span.
    const auto panel0 = processCpuTime(panel.processId());
    const auto sim0 = processCpuTime(sim.pid());
    const qint64 t0 = monotonicNs();
    pause(seconds * 1000);
    const auto panel1 = processCpuTime(panel.processId());
    const auto sim1 = processCpuTime(sim.pid());
    const qint64 t1 = monotonicNs();

    // This has to come before terminate(), after which an early end could not be told from the one
    // requested here.
    if (panel.state() != QProcess::Running) {
        f.error = QStringLiteral("remotepanel ended during the measurement (%1, code %2; see %3)")
                      .arg(panel.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                     : QStringLiteral("exited"))
                      .arg(panel.exitCode())
                      .arg(workspace.file(QStringLiteral("remotepanel.err")));
        return f;
    }
    panel.terminate();
    if (!panel.waitForFinished(5000)) {
        panel.kill();
        panel.waitForFinished(3000);
    }
    // Missing readings are checked only after the panel has been ended, so this return leaves no
    // program running.
    if (!panel0 || !panel1 || !sim0 || !sim1) {
        f.error = QStringLiteral("remotepanel or the simulator ended during the measurement");
        return f;
    }
    // The measured time is used, not the one asked for, as the pause may overrun. With 0.4 s of
    // CPU time over 20 s, percentOfCore() gives 2%.
    f.seconds = double(t1 - t0) / 1e9;
    f.panel = {panel1->user - panel0->user, panel1->system - panel0->system};
    f.sim = {sim1->user - sim0->user, sim1->system - sim0->system};
    const QList<SimEvent> events = sim.events();
    f.changeEnquiries = countEnquiries(events, "01M101", t0, t1);
    f.displayReads = countEnquiries(events, "01M100", t0, t1);
    // A nonzero count means that the display was not still, and the CPU figure then includes work
    // for changes.
    f.displayChanges = int(std::count_if(events.begin(), events.end(), [&](const SimEvent &e) {
        return e.kind == SimEvent::Display && e.ns >= t0 && e.ns < t1;
    }));
    return f;
}

} // namespace benchpanel
