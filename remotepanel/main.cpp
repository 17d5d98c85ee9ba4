// remotepanel: a live replica of the TQV318's front panel, operated over a serial line.

#include "Form1.h"

#include <tqv318_version.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("remotepanel"));
    // No display name: the window system would append it to every caption, and the captions
    // are exactly what the instrument's software shows.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/remotepanel-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    QApplication::setApplicationVersion(QStringLiteral(TQV318_VERSION_STRING));
    QApplication::setDesktopFileName(QStringLiteral("remotepanel"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral(
        "Front panel of a TQV318 on a serial port. The port is COMn of the serial device map; "
        "the link settings are kept per user."));
    cli.addHelpOption();
    cli.addVersionOption();
    cli.process(app);

    remotepanel::Form1 form;
    QObject::connect(&form, &remotepanel::Form1::programEnded, &app, [] { QApplication::exit(0); });
    form.Form_Load();
    return app.exec();
}
