/*
 * Runs the panel without a window, either as one session in runHeadless or as one session per port
 * in runService. Both connect their signals first, then start, then stay in the event loop. A
 * caught signal does not leave the loop itself: it asks the session or the host to quit, and their
 * own end signal calls exit. serviceFrontEnds makes the factory that gives each session of a
 * service its broker connection.
 */
#include "HeadlessRun.h"

#include "MqttFrontEnd.h"
#include "PanelSession.h"
#include "QuitSignals.h"
#include "SessionSource.h"
#include "StoredSettings.h"
#include "WebFrontEnd.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <utility>

Q_LOGGING_CATEGORY(lcHeadless, "remotepanel.headless", QtInfoMsg)

namespace remotepanel {

int runHeadless(const PanelOptions &options)
{
    // The order of declaration matters: locals are destroyed in reverse, so the broker and the
    // server go before the source and the session they were given.
    PanelSession session;
    web::SessionSource source(session);
    std::unique_ptr<web::WebServer> server;
    if (options.web) {
        server = web::startWebFrontEnd(source, options.webAddress, options.webPort,
                                       options.webViewOpen);
        if (!server) return 1;
        session.attach(server.get());
    }
    std::unique_ptr<QObject> broker;
    if (options.mqtt) {
        broker = mqtt::startMqttFrontEnd(session, options.mqttOptions);
        if (!broker) return 1;
        session.attach(broker.get());
    }

    QObject::connect(&session, &PanelSession::ended, qApp, [] { QCoreApplication::exit(0); });
    // The flash terminal needs a window: without one the port is left to the loader for a
    // while, then the session looks again.
    QObject::connect(&session, &PanelSession::flashLoaderFound, qApp, [&session] {
        qCWarning(lcHeadless, "the instrument runs its flash loader; update it from the "
                              "panel's window (remotepanel without --headless)");
        QTimer::singleShot(5000, &session, [&session] { session.resume(); });
    });
    QuitSignals quitSignals;
    // caught is emitted from the event loop and not inside the signal handler, so logging and
    // quitting are allowed here.
    QObject::connect(&quitSignals, &QuitSignals::caught, qApp, [&session](int signal) {
        qCInfo(lcHeadless, "signal %d: closing the port and ending", signal);
        session.quit();
    });

    session.start();
    // The session may end during start(). The exit() called by the connection above has no effect
    // before exec() runs, so without this test the loop would start with nothing left to end it.
    if (session.hasEnded()) return 0;
    return QCoreApplication::exec();
}

SessionHost::FrontEndFactory serviceFrontEnds(const PanelOptions &options)
{
    if (!options.mqtt) return {};
    // Copied, as the returned function can outlive options.
    const mqtt::MqttOptions broker = options.mqttOptions;
    return [broker](PanelSession &session) {
        std::vector<std::unique_ptr<QObject>> frontEnds;
        mqtt::MqttOptions own = broker;
        own.comPort = session.linkSettings().port; // each session's topics are its port's
        if (auto frontEnd = mqtt::startMqttFrontEnd(session, own)) {
            // Attach before the move, which leaves frontEnd empty. The vector then owns the front
            // end.
            session.attach(frontEnd.get());
            frontEnds.push_back(std::move(frontEnd));
        } else {
            // Said why on standard error; a session nobody can reach has no reason to run.
            QTimer::singleShot(0, &session, [&session] { session.quit(); });
        }
        return frontEnds;
    };
}

int runService(const PanelOptions &options, SessionHost::FrontEndFactory frontEnds)
{
    // Read once, here: the sessions' threads never touch the settings store.
    const LinkSettings stored = StoredSettings::StoredLinkSettings();
    SessionHost host;
    QStringList names;
    for (const int port : options.ports) {
        // A fresh copy for each port, so the sessions differ in the port alone.
        LinkSettings settings = stored;
        settings.port = int16_t(port);
        host.addSession(settings);
        names << QStringLiteral("COM%1").arg(port);
    }
    host.setFrontEndFactory(std::move(frontEnds));
    // One session's end is only logged; the program goes on until finished.
    QObject::connect(&host, &SessionHost::sessionEnded, qApp, [](int port) {
        qCInfo(lcHeadless, "COM%d: the session has ended, its port is closed", port);
    });
    QObject::connect(&host, &SessionHost::finished, qApp, [] { QCoreApplication::exit(0); });
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::caught, qApp, [&host](int signal) {
        qCInfo(lcHeadless, "signal %d: closing the ports and ending", signal);
        host.quit();
    });

    qCInfo(lcHeadless, "a session for each of %s", qUtf8Printable(names.join(QStringLiteral(", "))));
    host.start();
    return QCoreApplication::exec();
}

} // namespace remotepanel
