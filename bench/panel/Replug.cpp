/*
 * Times recovery from an unplug in two stages. replugRepeatedly drives the live panel and the
 * simulator and keeps the moments the display came back; replugLatencies later pairs them by
 * position with the port registrations in the log. Both sides read the monotonic clock, so they
 * can be subtracted, but the events must come from the simulator run that served the replugs.
 */
#include "Replug.h"

#include "PanelProgram.h"
#include "ProcCpu.h"
#include "SimProcess.h"

#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <functional>

namespace benchpanel {

namespace {

constexpr int TickMs = 25;
constexpr int StallMs = 10000;

// Runs the event loop until a poll step ends with `done` true; false after StallMs.
bool untilStep(remotepanel::Form1 &form, const std::function<bool()> &done, qint64 *atNs)
{
    QEventLoop loop;
    bool reached = false;
    const auto step = QObject::connect(&form.session(), &remotepanel::PanelSession::pollStepDone, &loop, [&] {
        if (!done()) return;
        if (atNs) *atNs = monotonicNs();
        reached = true;
        loop.quit();
    });
    // The loop is the timer's context, so a timeout still pending when `done` comes true is
    // dropped with the loop.
    QTimer::singleShot(StallMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(step);
    return reached;
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer t;
    t.setSingleShot(true);
    t.setTimerType(Qt::PreciseTimer);
    QObject::connect(&t, &QTimer::timeout, &loop, &QEventLoop::quit);
    t.start(ms);
    loop.exec();
}

} // namespace

Replugs replugRepeatedly(remotepanel::Form1 &form, SimProcess &sim, int count, quint32 seed)
{
    Replugs r;
    QRandomGenerator random(seed);
    for (int i = 0; i < count; ++i) {
        sim.control("unplug");
        // Without this wait, the display still held from before the unplug would satisfy the wait
        // after the plug at once.
        if (!untilStep(
                form, [&] { return form.session().display().line1.isEmpty(); }, nullptr)) {
            r.error = QStringLiteral("the panel did not blank after unplug %1").arg(i + 1);
            return r;
        }
        // Somewhere in the poll cycle of a panel that finds no port.
        pause(int(random.bounded(2 * TickMs)));
        sim.control("plug");
        qint64 shown = 0;
        if (!untilStep(
                form, [&] { return !form.session().display().line1.isEmpty(); }, &shown)) {
            r.error = QStringLiteral("the panel did not come back after plug %1").arg(i + 1);
            return r;
        }
        r.shownNs.append(shown);
    }
    return r;
}

ReplugFigures replugLatencies(const Replugs &replugs, const QList<SimEvent> &events)
{
    // The first registration is the simulator's start; each later one is a plug.
    QList<qint64> readyNs;
    for (const SimEvent &e : events)
        if (e.kind == SimEvent::Ready) readyNs.append(e.ns);
    if (!readyNs.isEmpty()) readyNs.removeFirst();

    ReplugFigures f;
    f.plugs = int(replugs.shownNs.size());
    for (int i = 0; i < f.plugs; ++i) {
        // A registration that is absent, or later than the display it should explain, adds neither
        // a latency nor opens.
        if (i >= readyNs.size() || readyNs[i] > replugs.shownNs[i]) {
            ++f.missing;
            continue;
        }
        f.latencyMs.append(double(replugs.shownNs[i] - readyNs[i]) / 1e6);
        // Where another registration follows, opens after the display's return count too;
        // otherwise the window ends at that return.
        const qint64 until = i + 1 < readyNs.size() ? readyNs[i + 1] : replugs.shownNs[i];
        for (const SimEvent &e : events)
            f.opens += e.kind == SimEvent::ClientOpen && e.ns >= readyNs[i] && e.ns <= until;
    }
    return f;
}

} // namespace benchpanel
