#pragma once

// Another program holding a tty: tty-holder in a process of its own, started and waited for
// until it says it holds the device (or why it could not).

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <signal.h>

namespace testsupport {

class TtyHolder
{
public:
    // Arguments as tty-holder takes them (see tty_holder.cpp).
    explicit TtyHolder(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TTY_HOLDER), arguments);
        if (!m_process.waitForStarted()) return;
        const QDeadlineTimer deadline(20000);
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running &&
               !deadline.hasExpired())
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        m_reply = QString::fromLocal8Bit(m_process.readLine().trimmed());
    }
    ~TtyHolder() { kill(); }

    bool holds() const { return m_reply.section(u' ', 0, 0) == QLatin1String("ready"); }
    // What it holds, where it says (--pair names the slave).
    QString path() const { return m_reply.section(u' ', 1); }
    QString reply() const { return m_reply; }
    qint64 pid() const { return m_process.processId(); }
    // SIGKILL, and waits until it is gone: nothing of it can run any more.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    QString m_reply;
};

} // namespace testsupport
