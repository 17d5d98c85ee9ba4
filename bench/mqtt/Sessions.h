#pragma once

// Panel sessions of the real remotepanel program on the broker: all ports in one service
// process (--port repeated), one headless process per port, or a desktop panel (its window
// offscreen) per port.

#include "ProcCpu.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace benchmqtt {

enum class Layout { OneService, ProcessEach, WindowEach };

class Sessions
{
public:
    Sessions(const QString &binary, const QString &folder);
    ~Sessions();
    Sessions(const Sessions &) = delete;
    Sessions &operator=(const Sessions &) = delete;

    bool start(Layout layout, const QList<int> &ports, const QString &brokerUrl, QString *error);
    // SIGTERM to each (their clean end), then SIGKILL to any left after a while.
    void stop();

    int processCount() const { return int(m_processes.size()); }
    // All of them still running; otherwise `why` says which one ended and where its log is.
    bool running(QString *why) const;
    // The sum over the processes; nullopt when one is gone.
    std::optional<benchpanel::CpuTime> cpuTime() const;

private:
    QString m_binary;
    QString m_folder;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QStringList m_logs;
};

// The desktop panel, window and all (offscreen), on one port: the figure the sessions are set
// beside.
class DesktopPanel
{
public:
    DesktopPanel(const QString &binary, const QString &folder);
    ~DesktopPanel();
    bool start(int port, QString *error);
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QString m_binary;
    QString m_folder;
    QProcess m_process;
};

} // namespace benchmqtt
