#pragma once

// Several panel sessions in one process, one per port: each runs on a thread of its own with
// its own bus object, so a slow or silent instrument delays only its own session.
//
// For every session the host starts a thread, makes the PanelSession there (and with it its bus
// object), calls the front-end factory on that thread, then starts the session. The objects the
// factory returns live on that thread and are the host's: they are destroyed there, after the
// session has ended and closed its port, before the thread ends. A front end ends its session
// with PanelSession::quit(), never by deleting itself.
//
// The session of one port ending (quitSession(), or its front end quitting it) ends that session
// alone; the others go on. quit() ends them all, each at the end of its poll step; finished()
// comes once every thread has ended and every port is closed. A session whose instrument sits in
// its flash loader leaves it the port for a while, then looks again.
//
// The host itself lives on the thread that makes it (the main thread); its calls and signals are
// there. Link settings are read beforehand (on that thread) and handed over as values.

#include "LinkSettings.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace remotepanel {

class PanelSession;

class SessionHost : public QObject
{
    Q_OBJECT
public:
    // Called on the session's thread before the session starts; what it returns lives on that
    // thread until the session has ended.
    using FrontEndFactory = std::function<std::vector<std::unique_ptr<QObject>>(PanelSession &)>;

    explicit SessionHost(QObject *parent = nullptr);
    // Ends every session still running and waits for their threads.
    ~SessionHost() override;

    // One session per port, before start(); a port given twice is refused (false).
    bool addSession(const LinkSettings &settings);
    void setFrontEndFactory(FrontEndFactory factory);

    // Starts a thread per session. Call once.
    void start();
    // Every session ends at the end of its poll step; safe at any moment, more than once.
    void quit();
    // The session of that port ends alone; false for a port the host does not run.
    bool quitSession(int port);

    QList<int> ports() const;
    // Ports whose session has not ended yet (its thread still runs).
    QList<int> runningPorts() const;
    bool isFinished() const;

Q_SIGNALS:
    // The session of the port has ended: its port is closed, its front ends are gone.
    void sessionEnded(int port);
    // Every session has ended.
    void finished();

private:
    class Session;
    void onSessionFinished(Session *session);

    std::vector<std::unique_ptr<Session>> m_sessions;
    FrontEndFactory m_factory;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace remotepanel
