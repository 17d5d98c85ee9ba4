/*
 * Measures one arrangement of sessions from start to stop. run waits until every port has
 * published its screen, takes a CPU window while the displays stand still, then lets sample change
 * them one at a time and time each change at the subscriber and on the panel window. A CPU window
 * is the difference of two markCpu readings, and the latencies are worked out against the
 * simulators' own logs. Waiting is done in event loops, because the panel window polls on this
 * same thread.
 */
#include "Phase.h"

#include "BenchLog.h"
#include "Broker.h"
#include "DisplayWatch.h"
#include "Form1.h"
#include "PanelSession.h"
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace benchmqtt {

using benchpanel::CpuTime;
using benchpanel::DisplayChange;
using benchpanel::monotonicNs;
using benchpanel::processCpuTime;

namespace {

constexpr int TickMs = 25;
constexpr int StallMs = 10000;

void pause(int ms)
{
    // A plain sleep would stop the panel window's polling for the whole wait; the event loop keeps
    // it going.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

CpuTime minus(const CpuTime &a, const CpuTime &b)
{
    return {a.user - b.user, a.system - b.system};
}

struct CpuMark
{
    std::optional<CpuTime> sessions, desktop, broker;
    qint64 ns = 0;
};

CpuMark markCpu(const Sessions &sessions, const Rig &rig)
{
    return {sessions.cpuTime(), processCpuTime(rig.desktop.pid()), processCpuTime(rig.broker.pid()),
            monotonicNs()};
}

// Leaves w untouched and returns false if a reading is absent on either side, since a difference
// needs both.
bool between(const CpuMark &a, const CpuMark &b, CpuWindow *w)
{
    if (!a.sessions || !b.sessions || !a.desktop || !b.desktop || !a.broker || !b.broker)
        return false;
    w->seconds = double(b.ns - a.ns) / 1e9;
    w->sessions = minus(*b.sessions, *a.sessions);
    w->desktop = minus(*b.desktop, *a.desktop);
    w->broker = minus(*b.broker, *a.broker);
    return true;
}

} // namespace

Phase::Phase(Rig &rig, quint32 seed) : m_rig(rig), m_random(seed) {}

PhaseResult Phase::run(const QString &name, Layout layout, const QList<int> &ports, int cpuMs,
                       int samples)
{
    PhaseResult r;
    r.name = name;
    r.layout = layout;
    r.instruments = int(ports.size());
    Sessions sessions(m_rig.panelBinary, m_rig.folder);
    qCInfo(lcBench, "%s: starting", qUtf8Printable(name));
    // Cleared before the start time is taken, so that the screens of an earlier phase cannot pass
    // for those of the new sessions.
    m_rig.watch.clear();
    const qint64 startNs = monotonicNs();
    if (!sessions.start(layout, ports, m_rig.broker.url(), &r.error)) return r;
    r.processes = sessions.processCount();
    if (!waitForSessions(sessions, ports, startNs, &r.error)) return r;
    qCInfo(lcBench, "%s: CPU time for %d ms", qUtf8Printable(name), cpuMs);
    r.still = measureStill(sessions, ports, cpuMs, &r.error);
    // measureStill returns its window, so a failure shows only in r.error. A text there marks the
    // phase as not measured, and the report then prints no figures for it.
    if (!r.error.isEmpty()) return r;
    qCInfo(lcBench, "%s: %d display changes", qUtf8Printable(name), samples);
    sample(sessions, ports, samples, r);
    sessions.stop();
    return r;
}

bool Phase::waitForSessions(Sessions &sessions, const QList<int> &ports, qint64 sinceNs,
                            QString *error)
{
    // Start-up (settings, the link's settling pauses, the broker's connection) is not part of
    // any figure: every session must have published its instrument's screen first.
    const QDeadlineTimer deadline(30000 + 500 * ports.size());
    // The deadline grows with the number of ports: 20 of them get 30 + 10 = 40 s. A session that
    // has ended stops the wait sooner.
    while (m_rig.watch.portsShowing(ports, sinceNs) < ports.size()) {
        if (!sessions.running(error)) return false;
        if (deadline.hasExpired()) {
            *error = QStringLiteral("%1 of %2 sessions published their display on the broker")
                         .arg(m_rig.watch.portsShowing(ports, sinceNs))
                         .arg(ports.size());
            return false;
        }
        pause(50);
    }
    pause(m_rig.settleMs);
    return true;
}

CpuWindow Phase::measureStill(Sessions &sessions, const QList<int> &ports, int ms, QString *error)
{
    CpuWindow w;
    const CpuMark a = markCpu(sessions, m_rig);
    pause(ms);
    const CpuMark b = markCpu(sessions, m_rig);
    // Asked before between, so that the error from running is kept in preference to the general
    // one below.
    if (!sessions.running(error)) return w;
    if (!between(a, b, &w)) {
        *error = QStringLiteral("a process ended during the CPU window");
        return w;
    }
    // A session that polls less often would look cheaper: the polls are counted beside.
    QList<double> rates;
    for (const int port : ports) {
        const auto events = m_rig.fleet.at(port)->events();
        // Counts from a.ns up to but not including b.ns, the same span that w.seconds divides by:
        // 100 enquiries in 20 s are 5 a second.
        const auto n = std::count_if(events.begin(), events.end(), [&](const auto &e) {
            return e.kind == benchpanel::SimEvent::Enquiry && e.text == QLatin1String("01M101") &&
                   e.ns >= a.ns && e.ns < b.ns;
        });
        rates.append(double(n) / w.seconds);
    }
    std::sort(rates.begin(), rates.end());
    // ports must not be empty: front() here and the modulo in sample both need an element.
    w.pollsMin = rates.front();
    // With an even count this is the upper of the two middle values: of four rates, the third.
    w.pollsMedian = rates[rates.size() / 2];
    return w;
}

QByteArray Phase::nextMark(benchpanel::SimProcess &sim)
{
    // 30.0 to 89.9 degrees: every change differs from the screen before it and from the start.
    const int n = m_values[&sim]++;
    const QByteArray celsius = QByteArray::number(30.0 + double(n % 600) / 10.0, 'f', 1);
    sim.control("ambient " + celsius);
    // Marks are looked up as raw bytes in a display's second line, so this ends in the single code
    // 0xDF, not in a UTF-8 sequence.
    return celsius + '\xDF';
}

// Runs the samples as a small state machine on one event loop. next arms fire, fire changes the
// instruments and sets pending, and look and pollStepDone each fill in one side's time. complete
// goes on to the next sample when both are there; stall gives up on a sample that takes too long.
void Phase::sample(Sessions &sessions, const QList<int> &ports, int samples, PhaseResult &r)
{
    remotepanel::PanelSession &windowSession = m_rig.window.session();
    std::map<int, QList<DisplayChange>> byPort;
    QList<DisplayChange> windowChanges;

    QEventLoop loop;
    QTimer fire;
    fire.setSingleShot(true);
    fire.setTimerType(Qt::PreciseTimer);
    QTimer look; // the subscriber's thread took the time; this only notices it
    look.setInterval(2);
    QTimer stall;
    stall.setSingleShot(true);

    int done = 0;
    int port = 0;
    DisplayChange onWindow, onBroker;
    bool pending = false;

    const auto next = [&] {
        if (done == samples) {
            loop.quit();
            return;
        }
        // Round robin: with three ports, samples 0 to 4 use the first, second, third, first and
        // second.
        port = ports[done % ports.size()];
        // A random 0 to 24 ms before each change keeps the changes from settling into a fixed
        // rhythm with the polls.
        fire.start(int(m_random.bounded(TickMs)));
        stall.start(StallMs);
    };
    const auto complete = [&] {
        // Called from both sides, in either order. A shownNs of 0 means not seen yet, so the first
        // call returns here and the second finishes the sample.
        if (!pending || !onWindow.shownNs || !onBroker.shownNs) return;
        pending = false;
        windowChanges.append(onWindow);
        byPort[port].append(onBroker);
        ++done;
        next();
    };
    QObject::connect(&fire, &QTimer::timeout, &loop, [&] {
        onWindow = DisplayChange{};
        onBroker = DisplayChange{};
        // Taken before the commands are sent, so that no genuine arrival can be earlier than its
        // trigger. Both sides share the one moment.
        onWindow.triggerNs = onBroker.triggerNs = monotonicNs();
        onWindow.mark = nextMark(m_rig.windowSim);
        onBroker.mark = nextMark(*m_rig.fleet.at(port));
        // The desktop panel's instrument changes too, so that its CPU time beside the sessions'
        // pays for as many redraws as the window's.
        nextMark(m_rig.desktopSim);
        pending = true;
        look.start();
    });
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        // look keeps ticking between samples, so pending makes it idle until the next change is
        // made.
        if (!pending || onBroker.shownNs) return;
        onBroker.shownNs = m_rig.watch.arrivalWith(port, onBroker.mark, onBroker.triggerNs);
        complete();
    });
    const auto step =
        QObject::connect(&windowSession, &remotepanel::PanelSession::pollStepDone, &loop, [&] {
            if (!pending || onWindow.shownNs) return;
            // A poll step may still hold the old screen; only one with the new mark ends the wait.
            if (!windowSession.display().line2.contains(onWindow.mark)) return;
            onWindow.shownNs = monotonicNs();
            complete();
        });
    // An abandoned sample still counts in done, so the run ends after the given number of
    // attempts. Checking the sessions here avoids waiting out the stall time for every sample left
    // when one has ended.
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        ++r.missing;
        // Keeps a late arrival from completing the sample that was just given up.
        pending = false;
        ++done;
        QString why;
        if (!sessions.running(&why)) {
            r.error = why;
            loop.quit();
            return;
        }
        next();
    });

    const CpuMark a = markCpu(sessions, m_rig);
    next();
    loop.exec();
    const CpuMark b = markCpu(sessions, m_rig);
    QObject::disconnect(step);
    // An error already set by the stall handler is kept, as it says more than this one.
    if (!between(a, b, &r.changing) && r.error.isEmpty())
        r.error = QStringLiteral("a process ended while the displays changed");
    // Only changes seen on both sides are counted here; abandoned ones are in r.missing.
    r.changing.changes = int(windowChanges.size());

    // Both sides timed alike, from the instrument's change in its own log.
    const auto windowFigures =
        benchpanel::displayLatencies(windowChanges, m_rig.windowSim.events(), m_rig.baud);
    r.windowMs = windowFigures.shownMs;
    r.missing += windowFigures.missing;
    // Each port is worked out on its own, because its changes have to be matched with the log of
    // its own simulator.
    for (const auto &[p, changes] : byPort) {
        const auto f =
            benchpanel::displayLatencies(changes, m_rig.fleet.at(p)->events(), m_rig.baud);
        r.subscriberMs += f.shownMs;
        r.missing += f.missing;
    }
}

} // namespace benchmqtt
