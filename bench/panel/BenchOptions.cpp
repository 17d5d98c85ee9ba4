/*
 * Builds the options common to the benchmarks and registers them with the public parser, so that a
 * caller can add its own and then process the command line. The getters read the parser, so they
 * have values only after that step.
 */
#include "BenchOptions.h"

#include "BenchLog.h"
#include "Workspace.h"

#include <QRandomGenerator>

namespace benchpanel {

BenchOptions::BenchOptions(const QString &description, const QString &quickRun)
    : m_quick(QStringLiteral("quick"), quickRun),
      m_seed(QStringLiteral("seed"), QStringLiteral("seed of the random moments"),
             QStringLiteral("N")),
      m_sim(QStringLiteral("sim"), QStringLiteral("the tqv318-sim program"), QStringLiteral("PATH"),
            QStringLiteral(TQV318_SIM_BINARY)),
      m_panel(QStringLiteral("panel"), QStringLiteral("the remotepanel program"),
              QStringLiteral("PATH"), QStringLiteral(REMOTEPANEL_BINARY)),
      m_keep(QStringLiteral("keep"), QStringLiteral("keep the temporary folder with the logs"))
{
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addOptions({m_quick, m_seed, m_sim, m_panel, m_keep});
}

// Without --seed a second call gives another number, so a caller that reports its seed must store
// the first result and use that.
quint32 BenchOptions::seed() const
{
    return parser.isSet(m_seed) ? parser.value(m_seed).toUInt()
                                : QRandomGenerator::global()->generate();
}

void BenchOptions::keepIfAsked(Workspace &workspace) const
{
    if (!parser.isSet(m_keep)) return;
    workspace.keep();
    qCInfo(lcBench, "logs and settings in %s", qUtf8Printable(workspace.path()));
}

} // namespace benchpanel
