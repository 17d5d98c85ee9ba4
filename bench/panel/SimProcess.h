#pragma once

// tqv318-sim as a child process: COM<port> (COM1 unless told) of the workspace's device map,
// characters at the line's real speed, control commands on its standard input, its log in a file
// read back as events.

#include "SimLog.h"

#include <QList>
#include <QProcess>
#include <QString>

namespace benchpanel {

class Workspace;

class SimProcess
{
public:
    SimProcess(const QString &binary, const Workspace &workspace, int port = 1);
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts at baud,N,8,1 and waits until its port is registered.
    bool start(int baud, QString *error);
    void stop();

    // One control command line, written before this returns.
    void control(const QByteArray &line);
    QList<SimEvent> events() const;
    qint64 pid() const { return m_process.processId(); }
    int port() const { return m_port; }

private:
    bool checkClock(qint64 readyNs, QString *error) const;

    QString m_binary;
    const Workspace &m_workspace;
    int m_port;
    QString m_logPath;
    QProcess m_process;
};

} // namespace benchpanel
