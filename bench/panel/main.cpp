// bench_panel: the remote panel's costs and delays against tqv318-sim with characters at the
// line's real speed. The CPU time is the real remotepanel program's; the delays are measured on a
// panel window in this process, whose key presses and display changes are set at random moments
// of the poll cycle, against the simulator's time-stamped log. It prints its figures and asserts
// none of them.
//
// Usage: bench_panel [--quick | --smoke] [--seed N] [--keep] [--sim PATH] [--panel PATH]
//   --smoke  every measurement once over, as the test suite runs it: 115200 baud only, 1 s of
//            CPU, 5 key presses, display changes and replugs; its figures say little

#include "BenchLog.h"
#include "BenchOptions.h"
#include "PanelProgram.h"
#include "Latencies.h"
#include "PanelCpu.h"
#include "PanelDriver.h"
#include "Replug.h"
#include "Report.h"
#include "SimProcess.h"
#include "Workspace.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>
#include <algorithm>

Q_LOGGING_CATEGORY(lcBench, "bench.panel", QtInfoMsg)

using namespace benchpanel;

namespace {

struct Binaries
{
    QString sim;
    QString panel;
};

// Beside the simulator's log, for a reader who checks the figures against it.
void writeMoments(const QString &path, const QList<qint64> &presses,
                  const QList<DisplayChange> &changes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return;
    QTextStream out(&file);
    out << "# CLOCK_MONOTONIC seconds\n";
    for (const qint64 ns : presses)
        out << "press " << QString::number(double(ns) / 1e9, 'f', 6) << '\n';
    for (const DisplayChange &c : changes)
        out << "change " << QString::number(double(c.triggerNs) / 1e9, 'f', 6) << " shown "
            << QString::number(double(c.shownNs) / 1e9, 'f', 6) << ' '
            << QString::fromLatin1(c.mark.chopped(1)) << '\n';
}

RateResult measureRate(const Plan &plan, const Plan::Rate &rate, const Binaries &bin,
                       const Workspace &workspace)
{
    RateResult r;
    r.baud = rate.baud;
    if (!workspace.writePanelSettings(rate.baud)) {
        r.error = QStringLiteral("cannot write the panel's settings");
        return r;
    }
    SimProcess sim(bin.sim, workspace);
    if (!sim.start(rate.baud, &r.error)) return r;

    r.cpu = measurePanelCpu(bin.panel, sim, workspace, plan.cpuSeconds);

    QList<qint64> presses;
    QList<DisplayChange> changes;
    Replugs replugs;
    {
        remotepanel::PanelProgram program;
        remotepanel::Form1 &form = program.window();
        form.Form_Load();
        PanelDriver driver(form, plan.seed ^ quint32(rate.baud));
        if (!driver.waitForDisplay(15000)) {
            r.error = QStringLiteral("the panel window does not show the instrument's display");
            return r;
        }
        qCInfo(lcBench, "%d key presses at %d baud", rate.presses, rate.baud);
        presses = driver.pressKeys(rate.presses);
        r.keysError = driver.error();
        qCInfo(lcBench, "%d display changes at %d baud", rate.changes, rate.baud);
        changes = driver.changeDisplay(rate.changes,
                                       [&sim](const QByteArray &line) { sim.control(line); });
        r.displayError = driver.error();
        qCInfo(lcBench, "%d replugs at %d baud", rate.plugs, rate.baud);
        replugs = replugRepeatedly(form, sim, rate.plugs, plan.seed ^ quint32(rate.baud) ^ 0x5eed);
        r.replugError = replugs.error;
        form.close();
    }
    const QList<SimEvent> events = sim.events();
    sim.stop();
    writeMoments(workspace.file(QStringLiteral("panel-%1.txt").arg(rate.baud)), presses, changes);
    r.keys = keyLatencies(presses, events, QStringLiteral("01M103"), rate.baud);
    r.display = displayLatencies(changes, events, rate.baud);
    r.replug = replugLatencies(replugs, events);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bench_panel"));

    BenchOptions cli(
        QStringLiteral(
            "CPU time of remotepanel, key press and display change delays, against tqv318-sim."),
        QStringLiteral("a short run: fewer samples, 5 s of CPU"));
    const QCommandLineOption smoke(
        QStringLiteral("smoke"),
        QStringLiteral("every measurement once over: 115200 baud only, 1 s of CPU, 5 samples"));
    cli.parser.addOption(smoke);
    cli.parser.process(app);

    Plan plan;
    const bool smokeRun = cli.parser.isSet(smoke);
    plan.quick = cli.quick() || smokeRun;
    plan.cpuSeconds = smokeRun ? 1 : plan.quick ? 5 : 20;
    plan.seed = cli.seed();
    if (smokeRun)
        plan.rates = {{115200, 5, 5, 5}};
    else
        plan.rates = plan.quick ? QList<Plan::Rate>{{115200, 60, 40, 20}, {9600, 40, 25, 10}}
                                : QList<Plan::Rate>{{115200, 300, 200, 100}, {9600, 200, 100, 50}};
    const Binaries bin{cli.sim(), cli.panel()};

    Workspace workspace;
    if (!workspace.isValid()) {
        qCCritical(lcBench, "cannot create a temporary folder");
        return 1;
    }
    cli.keepIfAsked(workspace);
    QList<RateResult> results;
    for (const Plan::Rate &rate : plan.rates)
        results.append(measureRate(plan, rate, bin, workspace));

    QTextStream out(stdout);
    printReport(out, plan, results);
    // A run that could not measure fails; no figure, however slow, does.
    const bool measured = std::all_of(results.begin(), results.end(), [](const RateResult &r) {
        return r.error.isEmpty() && r.cpu.error.isEmpty() && r.keysError.isEmpty() &&
               r.displayError.isEmpty() && r.replugError.isEmpty();
    });
    return measured ? 0 : 1;
}
