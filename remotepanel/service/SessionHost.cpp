#include "SessionHost.h"

#include "PanelSession.h"
#include "modProcessPriority.h"

#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <mutex>

Q_LOGGING_CATEGORY(lcService, "remotepanel.service", QtInfoMsg)

namespace remotepanel {

namespace {
// How long a session leaves the port to an instrument in its flash loader before it looks again.
constexpr int FlashLoaderPauseMs = 5000;
} // namespace

// One session's thread. Everything of the session (the bus object, its timers and sockets, the
// front ends) is made in run() and goes before run() returns.
class SessionHost::Session : public QThread
{
public:
    Session(const LinkSettings &settings, const FrontEndFactory &factory)
        : settings(settings), m_factory(factory)
    {
        setObjectName(QStringLiteral("COM%1").arg(settings.port));
    }

    // From the host's thread, at any moment: before the session exists, while it runs, after.
    void requestQuit()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quitAsked = true;
        if (m_session)
            QMetaObject::invokeMethod(m_session, &PanelSession::quit, Qt::QueuedConnection);
    }

    const LinkSettings settings;
    bool done = false; // on the host's thread: the thread has finished

protected:
    void run() override
    {
        PanelSession session(settings);
        // Declared after the session: gone before it, and explicitly once it has ended.
        std::vector<std::unique_ptr<QObject>> frontEnds;
        if (m_factory) frontEnds = m_factory(session);

        QObject::connect(&session, &PanelSession::ended, &session, [this] { exit(0); });
        const int port = settings.port;
        QObject::connect(&session, &PanelSession::flashLoaderFound, &session, [&session, port] {
            qCWarning(lcService,
                      "COM%d: the instrument runs its flash loader; update it from the panel's "
                      "window (remotepanel --port %d)",
                      port, port);
            QTimer::singleShot(FlashLoaderPauseMs, &session, [&session] { session.resume(); });
        });

        bool quitAsked = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_session = &session;
            quitAsked = m_quitAsked;
        }
        if (quitAsked)
            session.quit();
        else
            session.start();
        // The session only ends from its events from here on, so exit() finds the loop running.
        if (!session.hasEnded()) exec();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_session = nullptr;
        }
        session.endNow();
        frontEnds.clear();
    }

private:
    const FrontEndFactory &m_factory; // the host's, which outlives every thread
    std::mutex m_mutex;
    PanelSession *m_session = nullptr;
    bool m_quitAsked = false;
};

SessionHost::SessionHost(QObject *parent) : QObject(parent) {}

SessionHost::~SessionHost()
{
    quit();
    for (const auto &s : m_sessions)
        s->wait();
}

bool SessionHost::addSession(const LinkSettings &settings)
{
    if (m_started || ports().contains(settings.port)) return false;
    m_sessions.push_back(std::make_unique<Session>(settings, m_factory));
    return true;
}

void SessionHost::setFrontEndFactory(FrontEndFactory factory)
{
    if (!m_started) m_factory = std::move(factory);
}

void SessionHost::start()
{
    if (m_started) return;
    m_started = true;
    // Once for the process, before its threads exist, so that every one inherits it.
    modProcessPriority::SetProcessPriority(0, 0, modProcessPriority::ABOVE_NORMAL_PRIORITY_CLASS);
    if (m_sessions.empty()) {
        m_finished = true;
        QMetaObject::invokeMethod(this, &SessionHost::finished, Qt::QueuedConnection);
        return;
    }
    for (const auto &s : m_sessions) {
        Session *session = s.get();
        connect(session, &QThread::finished, this, [this, session] { onSessionFinished(session); },
                Qt::QueuedConnection);
        session->start();
    }
}

void SessionHost::quit()
{
    for (const auto &s : m_sessions)
        s->requestQuit();
}

bool SessionHost::quitSession(int port)
{
    for (const auto &s : m_sessions) {
        if (s->settings.port != port) continue;
        s->requestQuit();
        return true;
    }
    return false;
}

QList<int> SessionHost::ports() const
{
    QList<int> list;
    for (const auto &s : m_sessions)
        list << s->settings.port;
    return list;
}

QList<int> SessionHost::runningPorts() const
{
    QList<int> list;
    if (!m_started) return list;
    for (const auto &s : m_sessions)
        if (!s->done) list << s->settings.port;
    return list;
}

bool SessionHost::isFinished() const
{
    return m_finished;
}

void SessionHost::onSessionFinished(Session *session)
{
    if (session->done) return;
    session->wait();
    session->done = true;
    emit sessionEnded(session->settings.port);
    for (const auto &s : m_sessions)
        if (!s->done) return;
    m_finished = true;
    emit finished();
}

} // namespace remotepanel
