/*
 * Prints the results as plain text tables with fixed columns. printReport writes the run's
 * conditions, the latency table, two CPU tables and a closing line of counts for each phase
 * measured. The rows go through line, which does the padding, and the CPU rows are built by
 * cpuTable. A phase with an error keeps its place in the tables with a dash, and its error text
 * stands in the latency table.
 */
#include "Report.h"

#include "Samples.h"

namespace benchmqtt {

namespace {

// Includes the two blanks that line puts before a label. Longer text is not cut; it pushes the
// cells after it to the right.
constexpr int LabelWidth = 36;
constexpr int Column = 21;

QString fixed(double v, int decimals = 1)
{
    return QString::number(v, 'f', decimals);
}

QString spread(const QList<double> &values)
{
    const benchpanel::Summary s = benchpanel::summarize(values);
    // Without samples there are no percentiles, and zeros would read as perfect figures.
    if (s.count == 0) return QStringLiteral("-");
    return QStringLiteral("%1 / %2 / %3").arg(fixed(s.p50), fixed(s.p99), fixed(s.max));
}

// CPU seconds per second of the window: 1.5 s used in 10 s is 15 %. As the measure is one core,
// several processes together can exceed 100. An unmeasured window of 0 s gives 0 instead of a
// division by zero.
double percent(const benchpanel::CpuTime &t, double seconds)
{
    return seconds > 0 ? 100.0 * t.total() / seconds : 0;
}

void line(QTextStream &out, const QString &label, const QStringList &cells)
{
    QString text = (QStringLiteral("  ") + label).leftJustified(LabelWidth);
    for (const QString &c : cells)
        text += c.leftJustified(Column);
    // The last cell is padded like the others, so its trailing blanks are taken off again.
    while (text.endsWith(u' '))
        text.chop(1);
    out << text << '\n';
}

// still selects the window and adds the poll rates, which only the still window has; the other
// would show zeros.
void cpuTable(QTextStream &out, const QList<PhaseResult> &phases, bool still)
{
    QStringList heads{QStringLiteral("per instrument"), QStringLiteral("all sessions"),
                      QStringLiteral("one desktop panel"), QStringLiteral("broker")};
    if (still) heads << QStringLiteral("polls/s min, median");
    line(out, QString(), heads);
    for (const PhaseResult &r : phases) {
        if (!r.error.isEmpty()) {
            line(out, r.name, {QStringLiteral("-")});
            continue;
        }
        const CpuWindow &w = still ? r.still : r.changing;
        const double all = percent(w.sessions, w.seconds);
        // Shared out by instruments, not by processes, so that the layouts compare: 12 % for 8
        // instruments is 1.50 % each, whether one process serves them or eight.
        QStringList cells{fixed(all / r.instruments, 2) + QStringLiteral(" %"),
                          fixed(all, 2) + QStringLiteral(" %"),
                          fixed(percent(w.desktop, w.seconds), 2) + QStringLiteral(" %"),
                          fixed(percent(w.broker, w.seconds), 2) + QStringLiteral(" %")};
        if (still) cells << QStringLiteral("%1, %2").arg(fixed(w.pollsMin), fixed(w.pollsMedian));
        line(out, r.name, cells);
    }
}

} // namespace

void printReport(QTextStream &out, const RunInfo &info, const QList<PhaseResult> &phases)
{
    out << "bench_mqtt: tqv318-sim --wire-time at " << info.baud << " baud, " << info.broker
        << ", seed " << info.seed << '\n';
    out << "load average (1, 5, 15 min) on " << info.cpus << " CPUs: " << info.loadStart
        << " at the start, " << info.loadEnd << " at the end; all CPUs "
        << fixed(info.machineBusy, 0) << " % busy over the run, this run included\n\n";

    out << "Display change on the instrument to the new screen: p50 / p99 / max in ms, from the\n"
           "instrument's own log; the subscriber on <base>/display beside the panel window of "
           "this\n"
           "process, changed at the same moment (the panel's blocks' line time added to both)\n";
    line(out, QString(),
         {QStringLiteral("subscriber"), QStringLiteral("desktop window"),
          QStringLiteral("p99 difference")});
    for (const PhaseResult &r : phases) {
        if (!r.error.isEmpty()) {
            line(out, r.name, {QStringLiteral("- (") + r.error + u')'});
            continue;
        }
        // The difference of the two p99 values, not the p99 of the differences sample by sample.
        // Above zero, the subscriber was later than the window.
        const double diff =
            benchpanel::summarize(r.subscriberMs).p99 - benchpanel::summarize(r.windowMs).p99;
        // A negative difference brings its own sign, so only the others get a "+": 3.2 prints as
        // "+3.2 ms". The target is compared with the unrounded value, so a difference slightly
        // above it can print as equal and still be "not met".
        QString verdict =
            QStringLiteral("%1%2 ms (target <= %3: %4)")
                .arg(diff >= 0 ? QStringLiteral("+") : QString(), fixed(diff), fixed(TargetMs, 0),
                     diff <= TargetMs ? QStringLiteral("met") : QStringLiteral("not met"));
        if (r.missing) verdict += QStringLiteral(", %1 missing").arg(r.missing);
        // n counts the subscriber's latencies only; missing samples are not in it.
        line(out, r.name + QStringLiteral(" (n=%1)").arg(r.subscriberMs.size()),
             {spread(r.subscriberMs), spread(r.windowMs), verdict});
    }

    // The length of the first measured phase's still window stands for them all in the heading,
    // and stays 0 when no phase was measured.
    double window = 0;
    for (const PhaseResult &r : phases)
        if (r.error.isEmpty() && window == 0) window = r.still.seconds;
    // The tick's share shows how fine the figures can be: a tick of 0.01 s in a 20 s window is
    // 0.05 %, so smaller differences mean nothing.
    out << "\nCPU while the sessions poll displays that do not change, % of one core over "
        << fixed(window) << " s (a clock tick is "
        << fixed(window > 0 ? 100.0 * benchpanel::cpuTickSeconds() / window : 0, 2) << " %)\n";
    cpuTable(out, phases, true);
    out << "\nCPU while the displays change (the latency samples above; the desktop panel's\n"
           "instrument changes at each of them too), % of one core\n";
    cpuTable(out, phases, false);
    // Phases with an error are left out, since their counts would describe a run that was not
    // completed.
    for (const PhaseResult &r : phases)
        if (r.error.isEmpty())
            out << "  " << r.name << ": " << r.changing.changes << " changes in "
                << fixed(r.changing.seconds) << " s over " << r.instruments
                << (r.instruments == 1 ? " instrument, " : " instruments, ") << r.processes
                << (r.processes == 1 ? " process" : " processes") << '\n';
}

} // namespace benchmqtt
