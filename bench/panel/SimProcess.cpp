/*
 * Runs the simulator as a child process and reads back what it logged. start sets up the
 * environment and arguments, sends standard error to a log file, waits for the port's line on
 * standard output and then compares the log's clock with this program's. After that, control
 * writes commands to its standard input, and events parses the whole log file anew at each call,
 * whether the process still runs or not.
 */
#include "SimProcess.h"

#include "BenchLog.h"
#include "ProcCpu.h"
#include "Workspace.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>

namespace benchpanel {

// The workspace is kept by reference and must outlive this object.
SimProcess::SimProcess(const QString &binary, const Workspace &workspace, int port)
    : m_binary(binary), m_workspace(workspace), m_port(port)
{
}

// Ends the child on early returns of the owner too; stop does nothing when it is not running.
SimProcess::~SimProcess()
{
    stop();
}

bool SimProcess::start(int baud, QString *error)
{
    // Port and baud rate are in the name so that runs do not overwrite each other's logs: COM1 at
    // 9600 writes tqv318-sim-9600.log, COM2 tqv318-sim-COM2-9600.log.
    m_logPath = m_workspace.file(
        m_port == 1 ? QStringLiteral("tqv318-sim-%1.log").arg(baud)
                    : QStringLiteral("tqv318-sim-COM%1-%2.log").arg(m_port).arg(baud));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QLatin1String(MessagePattern));
    // The events this program reads are at debug level; a rule in the caller's environment
    // must not hide them.
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("tqv318.sim.*.debug=true;tqv318.sim.*.info=true"));
    m_process.setProcessEnvironment(env);
    m_process.setStandardErrorFile(m_logPath);
    m_process.setProgram(m_binary);
    m_process.setArguments({QStringLiteral("--port"), QString::number(m_port),
                            QStringLiteral("--ports-dir"), m_workspace.portsDir(),
                            QStringLiteral("--settings"), QStringLiteral("%1,N,8,1").arg(baud),
                            QStringLiteral("--wire-time")});
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("cannot start %1: %2").arg(m_binary, m_process.errorString());
        return false;
    }
    QByteArray out;
    const QDeadlineTimer deadline(15000);
    const QByteArray ready = "tqv318-sim: COM" + QByteArray::number(m_port) + " -> ";
    // The line may arrive in pieces, so the output is collected until it is complete. The short
    // waits let the loop notice within about 100 ms that the process has ended.
    while (!out.contains(ready)) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
            *error = QStringLiteral("the simulator did not register COM%1 (log: %2)")
                         .arg(m_port)
                         .arg(m_logPath);
            return false;
        }
        m_process.waitForReadyRead(100);
        out += m_process.readAllStandardOutput();
    }
    qCInfo(lcBench, "tqv318-sim at %d baud: %s", baud, out.trimmed().constData());
    return checkClock(monotonicNs(), error);
}

bool SimProcess::checkClock(qint64 readyNs, QString *error) const
{
    for (const SimEvent &e : events()) {
        if (e.kind != SimEvent::Ready) continue;
        // Logged just before the ready line was printed, so a little before readyNs.
        const qint64 lead = readyNs - e.ns;
        // The event's time is the middle of its millisecond and can lie up to 0.5 ms after the
        // true one, so a slightly negative lead is normal. Logged at .7041 s it reads .7045, and a
        // readyNs of .7042 gives -0.3 ms.
        if (lead > -1000000 && lead < 2000000000) return true;
        *error = QStringLiteral("the simulator's log clock is %1 s away from CLOCK_MONOTONIC")
                     .arg(double(lead) / 1e9);
        return false;
    }
    *error =
        QStringLiteral("the simulator's log has no time-stamped ready line (%1)").arg(m_logPath);
    return false;
}

void SimProcess::stop()
{
    // Asks first, then terminates, then kills; with each wait used up this blocks for about 11 s.
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.write("quit\n");
    m_process.closeWriteChannel();
    if (m_process.waitForFinished(5000)) return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

void SimProcess::control(const QByteArray &line)
{
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(1000);
    m_process.readAllStandardOutput(); // the "ok" answers
}

QList<SimEvent> SimProcess::events() const
{
    QFile log(m_logPath);
    // An unreadable log gives no events, which checkClock reports as a missing ready line.
    if (!log.open(QIODevice::ReadOnly)) return {};
    return parseSimLog(log.readAll());
}

} // namespace benchpanel
