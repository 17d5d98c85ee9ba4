/*
 * Lays the results out as a plain text table with one column per baud rate. printReport writes the
 * plan and the column heads, then sends groups of rows through Table, which asks a small function
 * for each cell. Verdicts are added to the target column from the 115200 baud result alone, and
 * only when it holds the figures needed. The error texts follow below the table, since the cells
 * have no room for them.
 */
#include "Report.h"

#include "Samples.h"

#include <QStringList>
#include <QTextStream>
#include <functional>

namespace benchpanel {

namespace {

// Padding widens short text but cuts nothing, so a label or cell longer than its width pushes the
// rest of its line to the right.
constexpr int LabelWidth = 44;
constexpr int ColumnWidth = 25;
constexpr int TargetBaud = 115200;

QString fixed(double v, int decimals = 1)
{
    return QString::number(v, 'f', decimals);
}

// An empty list gives "-", because the zeros summarize returns for it would read as measured
// times. Values 12.34, 20 and 31.96 for p50, p99 and max print as "12.3 / 20.0 / 32.0 ms".
QString spread(const QList<double> &values)
{
    const Summary s = summarize(values);
    if (s.count == 0) return QStringLiteral("-");
    return QStringLiteral("%1 / %2 / %3 ms").arg(fixed(s.p50), fixed(s.p99), fixed(s.max));
}

QString verdict(bool met)
{
    return met ? QStringLiteral(" (met)") : QStringLiteral(" (not met)");
}

// Keeps references to the stream and the results, so both must outlive it.
class Table
{
public:
    Table(QTextStream &out, const QList<RateResult> &results) : m_out(out), m_results(results) {}

    void heading(const QString &text) { m_out << text << '\n'; }
    // One line: a label, a cell per rate, and the target.
    void row(const QString &label, const std::function<QString(const RateResult &)> &cell,
             const QString &target = {})
    {
        // The two spaces of indent count towards the label width, so the first cell starts after
        // 44 characters, just as in the header line.
        QString line = (QStringLiteral("  ") + label).leftJustified(LabelWidth);
        // For a rate that stopped early the cell function is not called, so the default zeros of
        // its figures are not printed as results.
        for (const RateResult &r : m_results)
            line += (r.error.isEmpty() ? cell(r) : QStringLiteral("-")).leftJustified(ColumnWidth);
        line += target;
        // Without a target the padding of the last cell would leave blanks at the end of the line.
        while (line.endsWith(u' '))
            line.chop(1);
        m_out << line << '\n';
    }

private:
    QTextStream &m_out;
    const QList<RateResult> &m_results;
};

// Points into `results`, so it is valid as long as that list is unchanged. It is null when the
// rate was not run or stopped early, and the targets are then printed without a verdict.
const RateResult *atTargetBaud(const QList<RateResult> &results)
{
    for (const RateResult &r : results)
        if (r.baud == TargetBaud && r.error.isEmpty()) return &r;
    return nullptr;
}

} // namespace

void printReport(QTextStream &out, const Plan &plan, const QList<RateResult> &results)
{
    QStringList rates;
    for (const Plan::Rate &r : plan.rates)
        rates << QStringLiteral("%1 key presses and %2 display changes at %3")
                     .arg(r.presses)
                     .arg(r.changes)
                     .arg(r.baud);
    out << "bench_panel: remotepanel against tqv318-sim --wire-time, 8,N,1 (10 bits a character), "
           "poll tick 25 ms\n";
    out << (plan.quick ? "quick run: " : "full run: ") << "CPU over " << plan.cpuSeconds
        << " s at each rate; " << rates.join(QStringLiteral(", ")) << "; seed " << plan.seed
        << "\n\n";

    // Built with the same widths as Table::row, which keeps the heads above their cells. A rate
    // that stopped early still gets its column.
    QString header = QStringLiteral("").leftJustified(LabelWidth);
    for (const RateResult &r : results)
        header += QStringLiteral("%1 baud").arg(r.baud).leftJustified(ColumnWidth);
    out << header << "target\n";
    Table t(out, results);
    const RateResult *target = atTargetBaud(results);

    t.heading(QStringLiteral("CPU time of remotepanel polling an unchanging display"));
    QString cpuTarget = QStringLiteral("< 2 % of one core");
    // The CPU measurement can fail while the rest of the rate goes on, so its own error is checked
    // as well. The limit itself does not pass: exactly 2 % is not met.
    if (target && target->cpu.error.isEmpty())
        cpuTarget += verdict(target->cpu.percentOfCore() < 2.0);
    t.row(
        QStringLiteral("share of one core"),
        [](const RateResult &r) {
            if (!r.cpu.error.isEmpty()) return QStringLiteral("failed");
            return QStringLiteral("%1 % (+-%2)")
                .arg(fixed(r.cpu.percentOfCore(), 2), fixed(r.cpu.resolutionPercent(), 2));
        },
        cpuTarget);
    t.row(QStringLiteral("user + system / window"), [](const RateResult &r) {
        return QStringLiteral("%1 + %2 s / %3 s")
            .arg(fixed(r.cpu.panel.user, 2), fixed(r.cpu.panel.system, 2), fixed(r.cpu.seconds));
    });
    // Each step is counted by its change enquiry: 800 enquiries in 20 s print as 40.0. The check
    // on the window avoids a division by zero and leaves the cell blank.
    t.row(QStringLiteral("poll steps per second"), [](const RateResult &r) {
        return r.cpu.seconds > 0 ? fixed(r.cpu.changeEnquiries / r.cpu.seconds) : QString();
    });
    t.row(QStringLiteral("display reads / display changes"), [](const RateResult &r) {
        return QStringLiteral("%1 / %2").arg(r.cpu.displayReads).arg(r.cpu.displayChanges);
    });
    // CPU seconds over window seconds: 0.5 s used in a 20 s window is 2.50 %.
    t.row(QStringLiteral("tqv318-sim's own share of one core"), [](const RateResult &r) {
        return r.cpu.seconds > 0
                   ? fixed(100.0 * r.cpu.sim.total() / r.cpu.seconds, 2) + QStringLiteral(" %")
                   : QString();
    });

    t.heading(QStringLiteral("Key press (Down) -> its command block 01M103 complete on the line"));
    t.row(QStringLiteral("presses measured"), [](const RateResult &r) {
        if (!r.keysError.isEmpty()) return QStringLiteral("failed");
        return QStringLiteral("%1 (%2 not found)").arg(r.keys.latencyMs.size()).arg(r.keys.missing);
    });
    QString keyTarget = QStringLiteral("99 % within 30 ms at 115200");
    // An empty list must not reach the verdict, since its p99 of 0 would count as met. The
    // comparison uses the unrounded value, so a p99 of 30.04 prints as 30.0 and is still not met.
    if (target && !target->keys.latencyMs.isEmpty())
        keyTarget += verdict(summarize(target->keys.latencyMs).p99 <= 30.0);
    t.row(
        QStringLiteral("p50 / p99 / max"),
        [](const RateResult &r) { return spread(r.keys.latencyMs); }, keyTarget);
    t.row(QStringLiteral("of which the block's line time"), [](const RateResult &r) {
        return QStringLiteral("%1 ms (%2 chars)")
            .arg(fixed(r.keys.blockLineMs, 2))
            .arg(r.keys.blockCharacters);
    });

    t.heading(
        QStringLiteral("Display change -> the 01M100 answer carrying it complete on the line"));
    t.row(QStringLiteral("changes measured"), [](const RateResult &r) {
        if (!r.displayError.isEmpty()) return QStringLiteral("failed");
        return QStringLiteral("%1 (%2 not found)")
            .arg(r.display.latencyMs.size())
            .arg(r.display.missing);
    });
    t.row(QStringLiteral("line time: 01M101, a, 01M100, answer"), [](const RateResult &r) {
        return QStringLiteral("%1 ms (%2 chars)")
            .arg(fixed(r.display.lineMs, 2))
            .arg(r.display.lineCharacters);
    });
    t.row(QStringLiteral("p50 / p99 / max"),
          [](const RateResult &r) { return spread(r.display.latencyMs); });
    QString displayTarget = QStringLiteral("within one poll tick (25 ms)");
    // Judged on beyondMs and not on latencyMs, because the target leaves out the time the
    // characters need on the line.
    if (target && !target->display.beyondMs.isEmpty())
        displayTarget += verdict(summarize(target->display.beyondMs).p99 <= 25.0);
    t.row(
        QStringLiteral("beyond the line time p50 / p99 / max"),
        [](const RateResult &r) { return spread(r.display.beyondMs); }, displayTarget);
    t.row(QStringLiteral("until the panel holds it p50 / p99 / max"),
          [](const RateResult &r) { return spread(r.display.shownMs); });

    t.heading(QStringLiteral("Replug: the port registered again -> the panel shows the display"));
    // After an error this cell says "failed", but the rows below still show the plugs completed
    // before it.
    t.row(QStringLiteral("plugs measured"), [](const RateResult &r) {
        if (!r.replugError.isEmpty()) return QStringLiteral("failed");
        return QStringLiteral("%1 (%2 not found)")
            .arg(r.replug.latencyMs.size())
            .arg(r.replug.missing);
    });
    // The open's own pause (120 ms) plus two poll ticks.
    QString replugTarget = QStringLiteral("p99 within 170 ms");
    // 120 + 2 * 25 = 170, and a p99 of exactly 170 ms passes.
    if (target && !target->replug.latencyMs.isEmpty())
        replugTarget += verdict(summarize(target->replug.latencyMs).p99 <= 170.0);
    t.row(
        QStringLiteral("p50 / p99 / max"),
        [](const RateResult &r) { return spread(r.replug.latencyMs); }, replugTarget);
    // A missing plug counts among the plugs but adds no opens: five plugs, one of them missing and
    // the others opened once each, give "4 / 5".
    t.row(
        QStringLiteral("opens of the port / plugs"),
        [](const RateResult &r) {
            return QStringLiteral("%1 / %2").arg(r.replug.opens).arg(r.replug.plugs);
        },
        QStringLiteral("one open a plug"));

    for (const RateResult &r : results) {
        // The cells show only "failed" or "-", so the reasons are gathered here, one line for each
        // rate that has any.
        QStringList problems;
        for (const QString &p : {r.error, r.cpu.error, r.keysError, r.displayError, r.replugError})
            if (!p.isEmpty()) problems << p;
        if (!problems.isEmpty())
            out << "\nat " << r.baud << " baud: " << problems.join(QStringLiteral("; ")) << '\n';
    }
    out << "\nTargets apply at 115200 baud; 9600 is for comparison. CPU time is counted in clock "
           "ticks (the +-).\nSimulator times are logged to the millisecond and taken at its "
           "middle. The pseudo-terminal carries the\npanel's own blocks at once, so each one on a "
           "path is charged its line time, as on a real line; the\nsimulator's answers travel at "
           "the line's speed.\n";
}

} // namespace benchpanel
