// bench_mqtt: panel sessions on an MQTT broker of the run's own (Mosquitto on a free loopback
// port), against tqv318-sim at 115200 baud with characters at the line's real speed, in one run:
//   - a display change on the instrument to the new screen at a subscriber of <base>/display,
//     beside the desktop window's own delay (a panel window in this process, on an instrument of
//     its own changed at the same moment), with one session, headless and with its window;
//   - many instruments (50), their sessions in one service process and in a process each: the
//     CPU time per polled instrument beside one desktop panel's, the broker's, and the same
//     display delays under that load.
// It prints its figures and asserts none of them; a run that cannot measure fails.
//
// Usage: bench_mqtt [--quick] [--instruments N] [--seed N] [--keep] [--sim PATH] [--panel PATH]
//                   [--broker PATH]

#include "BenchLog.h"
#include "BenchOptions.h"
#include "Broker.h"
#include "DisplayWatch.h"
#include "PanelProgram.h"
#include "Phase.h"
#include "Report.h"
#include "SimProcess.h"
#include "Workspace.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>

Q_LOGGING_CATEGORY(lcBench, "bench.mqtt", QtInfoMsg)

using namespace benchmqtt;
using benchpanel::SimProcess;

namespace {

constexpr int Baud = 115200;
constexpr int WindowPort = 1;
constexpr int DesktopPort = 2;
constexpr int FirstFleetPort = 11;

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    const QList<QByteArray> w = f.readAll().split(' ');
    return w.size() >= 3 ? QString::fromLatin1(w[0] + ' ' + w[1] + ' ' + w[2])
                         : QStringLiteral("?");
}

// The whole machine's CPU time from /proc/stat, in clock ticks: busy and all.
struct MachineTicks
{
    double busy = 0;
    double all = 0;
};

MachineTicks machineTicks()
{
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> w = f.readLine().simplified().split(' ');
    if (w.size() < 6 || w[0] != "cpu") return {};
    MachineTicks t;
    for (qsizetype i = 1; i < w.size(); ++i)
        t.all += w[i].toDouble();
    t.busy = t.all - w[4].toDouble() - w[5].toDouble(); // less idle and iowait
    return t;
}

QString brokerVersion(const QString &binary)
{
    QProcess p;
    p.start(binary, {QStringLiteral("-h")});
    p.waitForFinished(3000);
    const QString first = QString::fromLocal8Bit(p.readAllStandardOutput()).section(u'\n', 0, 0);
    return first.section(u' ', 0, 2).isEmpty() ? QStringLiteral("mosquitto")
                                               : first.section(u' ', 0, 2);
}

int countEnquiries(const SimProcess &sim)
{
    const auto events = sim.events();
    return int(std::count_if(events.begin(), events.end(), [](const benchpanel::SimEvent &e) {
        return e.kind == benchpanel::SimEvent::Enquiry && e.text == QLatin1String("01M101");
    }));
}

bool waitForPolling(const SimProcess &sim, int enquiries, QString *error)
{
    const QDeadlineTimer deadline(20000);
    while (countEnquiries(sim) < enquiries) {
        if (deadline.hasExpired()) {
            *error = QStringLiteral("COM%1 is not polled").arg(sim.port());
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bench_mqtt"));

    benchpanel::BenchOptions cli(
        QStringLiteral("Panel sessions on an MQTT broker: display delay to a subscriber beside the "
                       "desktop window's, CPU time per instrument with many instruments, against "
                       "tqv318-sim."),
        QStringLiteral("a short run: 2 instruments, few samples"));
    const QCommandLineOption instruments(QStringLiteral("instruments"),
                                         QStringLiteral("instruments of the fleet (default 50)"),
                                         QStringLiteral("N"));
    const QCommandLineOption brokerPath(QStringLiteral("broker"),
                                        QStringLiteral("the mosquitto program"),
                                        QStringLiteral("PATH"), QStringLiteral(MOSQUITTO_BINARY));
    cli.parser.addOptions({instruments, brokerPath});
    cli.parser.process(app);

    const bool isQuick = cli.quick();
    int fleetSize = isQuick ? 2 : 50;
    if (cli.parser.isSet(instruments)) {
        bool ok = false;
        fleetSize = cli.parser.value(instruments).toInt(&ok);
        if (!ok || fleetSize < 1 || fleetSize > 200) {
            qCCritical(lcBench, "--instruments: 1 to 200");
            return 2;
        }
    }
    const int cpuMs = isQuick ? 300 : 20000;
    const int samplesOne = isQuick ? 6 : 300;
    const int samplesFleet = isQuick ? 4 : 200;
    RunInfo info;
    info.baud = Baud;
    info.cpus = QThread::idealThreadCount();
    info.seed = cli.seed();
    info.loadStart = loadAverage();
    const MachineTicks ticks0 = machineTicks();

    benchpanel::Workspace workspace;
    if (!workspace.isValid() || !workspace.writePanelSettings(Baud)) {
        qCCritical(lcBench, "cannot set up a temporary folder with the panel's settings");
        return 1;
    }
    cli.keepIfAsked(workspace);
    const auto fail = [](const QString &why) {
        qCCritical(lcBench, "%s", qUtf8Printable(why));
        return 1;
    };

    QString error;
    Broker broker(cli.parser.value(brokerPath), workspace.path());
    if (!broker.start(&error)) return fail(error);
    info.broker = QStringLiteral("%1 on 127.0.0.1:%2")
                      .arg(brokerVersion(cli.parser.value(brokerPath)))
                      .arg(broker.port());
    DisplayWatch watch;
    if (!watch.start(broker.port(), &error)) return fail(error);

    std::vector<std::unique_ptr<SimProcess>> sims;
    const auto startSim = [&](int port) -> SimProcess * {
        auto sim = std::make_unique<SimProcess>(cli.sim(), workspace, port);
        if (!sim->start(Baud, &error)) return nullptr;
        sims.push_back(std::move(sim));
        return sims.back().get();
    };
    SimProcess *windowSim = startSim(WindowPort);
    SimProcess *desktopSim = windowSim ? startSim(DesktopPort) : nullptr;
    if (!desktopSim) return fail(error);
    std::map<int, SimProcess *> fleet;
    QList<int> fleetPorts;
    qCInfo(lcBench, "starting %d simulators", fleetSize);
    for (int i = 0; i < fleetSize; ++i) {
        SimProcess *sim = startSim(FirstFleetPort + i);
        if (!sim) return fail(error);
        fleet[sim->port()] = sim;
        fleetPorts.append(sim->port());
    }

    DesktopPanel desktop(cli.panel(), workspace.path());
    if (!desktop.start(DesktopPort, &error)) return fail(error);
    const int polls = isQuick ? 5 : 20;

    QList<PhaseResult> phases;
    {
        remotepanel::PanelProgram program;
        remotepanel::Form1 &form = program.window();
        form.Form_Load();
        if (!waitForPolling(*windowSim, polls, &error) ||
            !waitForPolling(*desktopSim, polls, &error))
            return fail(error);

        Rig rig{broker,
                watch,
                form,
                *windowSim,
                desktop,
                *desktopSim,
                fleet,
                cli.panel(),
                workspace.path(),
                Baud,
                isQuick ? 100 : 1000};
        Phase phase(rig, info.seed);
        phases.append(phase.run(QStringLiteral("1 session, 1 process"), Layout::ProcessEach,
                                {fleetPorts.first()}, cpuMs, samplesOne));
        // The desktop program with the broker as well: its CPU beside the desktop panel's
        // without it is what the MQTT front end costs.
        phases.append(phase.run(QStringLiteral("1 session with its window"), Layout::WindowEach,
                                {fleetPorts.first()}, cpuMs, samplesOne));
        phases.append(phase.run(QStringLiteral("%1 sessions, one service").arg(fleetSize),
                                Layout::OneService, fleetPorts, cpuMs, samplesFleet));
        phases.append(phase.run(QStringLiteral("%1 sessions, %1 processes").arg(fleetSize),
                                Layout::ProcessEach, fleetPorts, cpuMs, samplesFleet));
        form.close();
    }
    for (auto &sim : sims)
        sim->stop();
    info.loadEnd = loadAverage();
    const MachineTicks ticks1 = machineTicks();
    if (ticks1.all > ticks0.all)
        info.machineBusy = 100.0 * (ticks1.busy - ticks0.busy) / (ticks1.all - ticks0.all);

    QTextStream out(stdout);
    printReport(out, info, phases);
    if (watch.malformed())
        out << "  (" << watch.malformed() << " display messages were not a display)\n";
    const bool measured = std::all_of(phases.begin(), phases.end(),
                                      [](const PhaseResult &r) { return r.error.isEmpty(); });
    return measured ? 0 : 1;
}
