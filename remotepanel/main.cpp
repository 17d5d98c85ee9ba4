// remotepanel: a live replica of the TQV318's front panel, operated over a serial line.

#include "CommandLine.h"
#include "Form1.h"
#include "QuitSignals.h"
#include "SharedValues.h"
#include "StoredSettings.h"

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <tqv318_version.h>

Q_LOGGING_CATEGORY(lcMain, "remotepanel.main", QtInfoMsg)

int main(int argc, char **argv)
{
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

    // A logout or kill ends the panel as its Exit button does, even from a dialog or the
    // terminal: every window closes (the panel's closing releases the port and its lock).
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::caught, &app, [](int signal) {
        qCInfo(lcMain, "signal %d: closing the port and ending", signal);
        shared().QuitRequested = true;
        QApplication::closeAllWindows();
        QApplication::exit(0);
    });

    form.Form_Load();
    return app.exec();
}
