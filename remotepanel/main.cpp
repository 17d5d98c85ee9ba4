// remotepanel: a live replica of the TQV318's front panel, operated over a serial line.

#include "CommandLine.h"
#include "HeadlessRun.h"
#include "MqttFrontEnd.h"
#include "PanelProgram.h"
#include "QuitSignals.h"
#include "SessionSource.h"
#include "StoredSettings.h"
#include "WebFrontEnd.h"

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <memory>
#include <tqv318_version.h>

Q_LOGGING_CATEGORY(lcMain, "remotepanel.main", QtInfoMsg)

int main(int argc, char **argv)
{
    // Before anything else: a logout during the start must end the run as well.
    QuitSignals::install();
    QApplication::setApplicationName(QStringLiteral("remotepanel"));
    QApplication::setApplicationVersion(QStringLiteral(TQV318_VERSION_STRING));

    // Every option is answered, and every mistake refused, before the window system is opened.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const remotepanel::PanelOptions options = remotepanel::parseCommandLine(arguments);

    // Without a window the panel needs no display: its pictures are drawn off screen.
    if (options.headless && !arguments.contains(QStringLiteral("-platform")) &&
        !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // No display name: the window system would append it to every caption, and the captions
    // are exactly what the instrument's software shows.
    QApplication::setDesktopFileName(QStringLiteral("remotepanel"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/remotepanel-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    if (options.port > 0) StoredSettings::SetSessionPort(int16_t(options.port));

    if (options.headless && options.ports.size() > 1)
        return remotepanel::runService(options, remotepanel::serviceFrontEnds(options));
    if (options.headless) return remotepanel::runHeadless(options);

    // The session's end is the program's end, whichever front end or signal brought it.
    QApplication::setQuitOnLastWindowClosed(false);
    remotepanel::PanelProgram program;
    QObject::connect(&program.session(), &remotepanel::PanelSession::ended, &app,
                     [] { QApplication::exit(0); });

    // A logout or kill ends the panel as its Exit button does, at whatever moment it comes: in
    // the start, in a dialog, in the terminal or in a wait of any of them.
    bool ending = false;
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::caught, &app, [&](int signal) {
        if (ending) return;
        ending = true;
        qCInfo(lcMain, "signal %d: closing the port and ending", signal);
        // Ends the main loop, and every modal loop now running or started later.
        QApplication::exit(0);
        program.quit();
    });

    // Browsers watch the window's session; the window stays the program's face, so Exit
    // still ends it.
    std::unique_ptr<remotepanel::web::SessionSource> webSource;
    std::unique_ptr<remotepanel::web::WebServer> webServer;
    if (options.web) {
        webSource = std::make_unique<remotepanel::web::SessionSource>(program.session());
        webServer = remotepanel::web::startWebFrontEnd(*webSource, options.webAddress,
                                                       options.webPort, options.webViewOpen);
        if (!webServer) return 1;
    }
    std::unique_ptr<QObject> broker;
    if (options.mqtt) {
        broker = remotepanel::mqtt::startMqttFrontEnd(program.session(), options.mqttOptions);
        if (!broker) return 1;
    }

    program.start();
    // exit() before the main loop runs does not reach it: a start that was ended stops here.
    if (!ending && !program.session().hasEnded()) app.exec();
    // Whatever step was under way when the loop ended, the port is closed now.
    program.session().endNow();
    return 0;
}
