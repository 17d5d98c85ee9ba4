#pragma once

// The command line that the panel's benchmarks share: a quick run, the seed of the random
// moments, the programs they start, and keeping the run's folder with its logs.

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace benchpanel {

class Workspace;

class BenchOptions
{
public:
    // quickRun says, for --help, what --quick leaves out.
    BenchOptions(const QString &description, const QString &quickRun);

    // A benchmark's own options are added to it before it processes the command line.
    QCommandLineParser parser;

    bool quick() const { return parser.isSet(m_quick); }
    quint32 seed() const; // the one given, or a new random one at each call
    QString sim() const { return parser.value(m_sim); }
    QString panel() const { return parser.value(m_panel); }
    // With --keep: the folder stays after the run, and the run says where it is.
    void keepIfAsked(Workspace &workspace) const;

private:
    const QCommandLineOption m_quick;
    const QCommandLineOption m_seed;
    const QCommandLineOption m_sim;
    const QCommandLineOption m_panel;
    const QCommandLineOption m_keep;
};

} // namespace benchpanel
