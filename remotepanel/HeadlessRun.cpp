#include "HeadlessRun.h"

#include "MqttFrontEnd.h"
#include "PanelSession.h"
#include "QuitSignals.h"
#include "SessionSource.h"
#include "WebFrontEnd.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <utility>

Q_LOGGING_CATEGORY(lcHeadless, "remotepanel.headless", QtInfoMsg)

namespace remotepanel {

int runHeadless(const PanelOptions &options)
{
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
    QObject::connect(&quitSignals, &QuitSignals::caught, qApp, [&session](int signal) {
        qCInfo(lcHeadless, "signal %d: closing the port and ending", signal);
        session.quit();
    });

    session.start();
    if (session.hasEnded()) return 0;
    return QCoreApplication::exec();
}

} // namespace remotepanel
