/*
 * Runs the remotepanel program as offscreen child processes, with their output in files under one
 * folder, and ends them again. Starting a set first stops the previous one, then turns the layout
 * into one argument list per process and starts these in turn. The state check and the CPU sum
 * both read the list filled that way. The desktop panel is a single process started without a
 * broker argument.
 */
#include "Sessions.h"

#include <QProcessEnvironment>

namespace benchmqtt {

namespace {

// Waits for a process that has already been asked to terminate and kills it after 5 s. It sends no
// terminate itself, so callers do that first.
void end(QProcess &p)
{
    if (p.state() == QProcess::NotRunning) return;
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

// The child inherits the whole environment, and only the platform entry is replaced, whatever it
// held before.
QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

} // namespace

Sessions::Sessions(const QString &binary, const QString &folder)
    : m_binary(binary), m_folder(folder)
{
}

Sessions::~Sessions()
{
    stop();
}

// On failure the processes started so far stay in the list, and the next start, a stop or the
// destructor ends them.
bool Sessions::start(Layout layout, const QList<int> &ports, const QString &brokerUrl,
                     QString *error)
{
    stop();
    QList<QStringList> commands;
    if (layout == Layout::OneService) {
        QStringList args{QStringLiteral("--headless")};
        for (const int port : ports)
            args << QStringLiteral("--port") << QString::number(port);
        commands.append(args);
    } else {
        for (const int port : ports) {
            QStringList args{QStringLiteral("--port"), QString::number(port)};
            // Ports 11 and 12 give "--headless --port 11" and "--headless --port 12" here, while
            // one service gets "--headless --port 11 --port 12".
            if (layout == Layout::ProcessEach) args.prepend(QStringLiteral("--headless"));
            commands.append(args);
        }
    }
    for (QStringList &args : commands) {
        args << QStringLiteral("--mqtt") << brokerUrl;
        // The list grows with each start, so numbering begins at 1: the second headless process
        // logs to remotepanel-process-2.err, and its standard output goes to
        // remotepanel-process-2.err.out.
        const QString log =
            QStringLiteral("%1/remotepanel-%2-%3.err")
                .arg(m_folder, layout == Layout::OneService    ? QStringLiteral("service")
                               : layout == Layout::ProcessEach ? QStringLiteral("process")
                                                               : QStringLiteral("window"))
                .arg(m_processes.size() + 1);
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(offscreen());
        p->setStandardOutputFile(log + QStringLiteral(".out"));
        p->setStandardErrorFile(log);
        p->start(m_binary, args);
        if (!p->waitForStarted(10000)) {
            *error = QStringLiteral("cannot start %1: %2").arg(m_binary, p->errorString());
            return false;
        }
        // Process and log are appended together, because running() finds a log by the index of its
        // process.
        m_processes.push_back(std::move(p));
        m_logs.append(log);
    }
    return true;
}

void Sessions::stop()
{
    // All are asked to end before the first wait, so their shutdowns overlap instead of adding up.
    for (auto &p : m_processes)
        if (p->state() != QProcess::NotRunning) p->terminate();
    for (auto &p : m_processes)
        end(*p);
    m_processes.clear();
    m_logs.clear();
}

bool Sessions::running(QString *why) const
{
    for (size_t i = 0; i < m_processes.size(); ++i) {
        const QProcess &p = *m_processes[i];
        if (p.state() == QProcess::Running) continue;
        *why = QStringLiteral("remotepanel %1 (%2, code %3; see %4)")
                   .arg(p.arguments().join(u' '), p.exitStatus() == QProcess::CrashExit
                                                      ? QStringLiteral("crashed")
                                                      : QStringLiteral("exited"))
                   .arg(p.exitCode())
                   .arg(m_logs[qsizetype(i)]);
        return false;
    }
    return true;
}

std::optional<benchpanel::CpuTime> Sessions::cpuTime() const
{
    benchpanel::CpuTime sum;
    for (const auto &p : m_processes) {
        const auto t = benchpanel::processCpuTime(p->processId());
        // One unreadable process voids the sum, since a partial total would pass for a lower CPU
        // cost.
        if (!t) return std::nullopt;
        sum.user += t->user;
        sum.system += t->system;
    }
    return sum;
}

DesktopPanel::DesktopPanel(const QString &binary, const QString &folder)
    : m_binary(binary), m_folder(folder)
{
}

DesktopPanel::~DesktopPanel()
{
    m_process.terminate();
    end(m_process);
}

// The output file names are fixed, so two desktop panels at once need separate folders.
bool DesktopPanel::start(int port, QString *error)
{
    m_process.setProcessEnvironment(offscreen());
    m_process.setStandardOutputFile(m_folder + QStringLiteral("/remotepanel-desktop.out"));
    m_process.setStandardErrorFile(m_folder + QStringLiteral("/remotepanel-desktop.err"));
    m_process.start(m_binary, {QStringLiteral("--port"), QString::number(port)});
    if (m_process.waitForStarted(10000)) return true;
    *error = QStringLiteral("cannot start %1: %2").arg(m_binary, m_process.errorString());
    return false;
}

} // namespace benchmqtt
