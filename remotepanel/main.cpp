// remotepanel: a live replica of the TQV318's front panel, operated over a serial line.

#include "CommandLine.h"
#include "Form1.h"
#include "QuitSignals.h"
#include "SharedValues.h"
#include "StoredSettings.h"
#include "WebAccess.h"
#include "WebServer.h"
#include "WindowSource.h"

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <cstdio>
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

    QApplication app(argc, argv);
    // No display name: the window system would append it to every caption, and the captions
    // are exactly what the instrument's software shows.
    QApplication::setDesktopFileName(QStringLiteral("remotepanel"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/remotepanel-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    if (options.port > 0) StoredSettings::SetSessionPort(int16_t(options.port));

    remotepanel::Form1 form;
    QObject::connect(&form, &remotepanel::Form1::programEnded, &app, [] { QApplication::exit(0); });

    // A logout or kill ends the panel as its Exit button does, at whatever moment it comes: in
    // the start, in a dialog, in the terminal or in a wait of any of them.
    bool ending = false;
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::caught, &app, [&](int signal) {
        if (ending) return;
        ending = true;
        qCInfo(lcMain, "signal %d: closing the port and ending", signal);
        shared().QuitRequested = true;
        // Ends the main loop, and every modal loop now running or started later.
        QApplication::exit(0);
        // The terminal and the dialogs first: the probe waiting on the terminal hands back.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != &form && w->isVisible()) w->close();
        form.close(); // releases the port
    });

    std::unique_ptr<remotepanel::web::WindowSource> webSource;
    std::unique_ptr<remotepanel::web::WebServer> webServer;
    if (options.web) {
        using namespace remotepanel::web;
        QString why;
        WebSettings settings;
        settings.address = options.webAddress;
        settings.port = options.webPort;
        settings.viewOpen = options.webViewOpen;
        settings.token = storedToken(&why);
        if (settings.token.isEmpty()) {
            std::fprintf(stderr, "remotepanel: the web token cannot be kept (%s); this run's "
                                 "token holds until it ends\n", qPrintable(why));
            settings.token = newToken();
        }
        webSource = std::make_unique<WindowSource>(form);
        webServer = std::make_unique<WebServer>(*webSource, settings);
        const QString problem = webServer->listen();
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "remotepanel: %s\n", qPrintable(problem));
            return 1;
        }
        // The token goes to the terminal that started the panel and nowhere else: the address's
        // fragment stays in the browser and is never sent to the server.
        std::printf("remotepanel: web panel at %s#token=%s\n", qPrintable(webServer->url()),
                    settings.token.constData());
        std::fflush(stdout);
    }

    form.Form_Load();
    // exit() before the main loop runs does not reach it: a start that was ended stops here.
    if (ending) {
        form.close();
        return 0;
    }
    return app.exec();
}
