// remotepanel: a live replica of the TQV318's front panel, operated over a serial line.

#include "Form1.h"
#include "QuitSignals.h"
#include "SharedValues.h"
#include "StoredSettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLoggingCategory>
#include <buslink/SerialDeviceMap.h>
#include <cstdio>
#include <tqv318_version.h>

Q_LOGGING_CATEGORY(lcMain, "remotepanel.main", QtInfoMsg)

namespace {

[[noreturn]] void usageError(const QString &why)
{
    std::fprintf(stderr, "remotepanel: %s\nTry 'remotepanel --help' for more information.\n",
                 qPrintable(why));
    std::exit(2);
}

struct CommandLine
{
    QCommandLineParser parser;
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("Use COM<n> of the serial device map for this run "
                                           "only; the stored port stays as it is."),
                            QStringLiteral("n")};
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();

    CommandLine()
    {
        parser.setApplicationDescription(QStringLiteral(
            "Front panel of a TQV318 on a serial port. The port is COM<n> of the serial device "
            "map; the link settings are kept per user."));
        parser.addOption(port);
    }

    // The port asked for, 0 when none; -1 when the text is no port number.
    int portNumber() const
    {
        if (!parser.isSet(port)) return 0;
        bool ok = false;
        const int n = parser.value(port).toInt(&ok);
        return ok && n >= 1 && n <= buslink::SerialDeviceMap::MaxPort ? n : -1;
    }

    // Exits with a usage error for a value that parsed but cannot be used.
    void checkValues() const
    {
        if (portNumber() < 0)
            usageError(QStringLiteral("invalid port number '%1' (1 to %2)")
                           .arg(parser.value(port))
                           .arg(buslink::SerialDeviceMap::MaxPort));
        if (!parser.positionalArguments().isEmpty())
            usageError(QStringLiteral("unexpected argument '%1'")
                           .arg(parser.positionalArguments().constFirst()));
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Before anything else: a logout during the start must end the run as well.
    QuitSignals::install();
    QApplication::setApplicationName(QStringLiteral("remotepanel"));
    QApplication::setApplicationVersion(QStringLiteral(TQV318_VERSION_STRING));

    // Help, version and a wrong port need no display: answer them before the window system is
    // opened. Anything else that does not parse may be one of Qt's own options (-platform),
    // which only QApplication takes away.
    CommandLine cli;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (cli.parser.parse(arguments)) {
        if (cli.parser.isSet(cli.help) || cli.parser.isSet(cli.version)) {
            QCoreApplication app(argc, argv);
            cli.parser.process(app);
        }
        cli.checkValues();
    }

    QApplication app(argc, argv);
    // No display name: the window system would append it to every caption, and the captions
    // are exactly what the instrument's software shows.
    QApplication::setDesktopFileName(QStringLiteral("remotepanel"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/remotepanel-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    // Again without Qt's own options, which QApplication has taken.
    if (!cli.parser.parse(QApplication::arguments())) usageError(cli.parser.errorText());
    if (cli.parser.isSet(cli.help)) cli.parser.showHelp(0);
    if (cli.parser.isSet(cli.version)) cli.parser.showVersion();
    cli.checkValues();
    if (cli.portNumber() > 0) StoredSettings::SetSessionPort(int16_t(cli.portNumber()));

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

    form.Form_Load();
    // exit() before the main loop runs does not reach it: a start that was ended stops here.
    if (ending) {
        form.close();
        return 0;
    }
    return app.exec();
}
