// buslink: the component server. Client programs in any language create clsZelbusControl objects
// through it on D-Bus and receive their events as signals.

#include "BusConnection.h"
#include "ControlMembers.h"
#include "Limits.h"
#include "ReadingClock.h"
#include "Server.h"
#include "SignalWatch.h"
#include "TypeLibrary.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <modProcessPriority.h>
#include <tqv318_version.h>
#include <unistd.h>

using namespace buslinkd;

int main(int argc, char **argv)
{
    // Before any thread exists, so that only the watch sees the signals.
    tqvsim::SignalWatch::blockSignals();
    raiseDescriptorLimit();
    // Every thread made later inherits the class; objects need not set it again.
    modProcessPriority::SetProcessPriority(0, 0, modProcessPriority::ABOVE_NORMAL_PRIORITY_CLASS);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("buslink"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQV318_VERSION_STRING));

    QCommandLineParser cli;
    cli.setApplicationDescription(
        QStringLiteral(
            "Serves clsZelbusControl objects on D-Bus as %1 (the session bus unless --system).")
            .arg(ServiceName));
    cli.addHelpOption();
    cli.addVersionOption();
    const QCommandLineOption systemOpt(QStringLiteral("system"),
                                       QStringLiteral("Serve on the system bus."));
    cli.addOption(systemOpt);
    const auto usageError = [](const QString &why) {
        std::fprintf(stderr, "buslink: %s\nTry 'buslink --help' for more information.\n",
                     qPrintable(why));
        return 2;
    };
    if (!cli.parse(QCoreApplication::arguments())) return usageError(cli.errorText());
    // --help-all would add Qt's own options; a console program takes none worth listing.
    if (cli.isSet(QStringLiteral("help")) || cli.isSet(QStringLiteral("help-all"))) cli.showHelp(0);
    if (cli.isSet(QStringLiteral("version"))) cli.showVersion();
    if (!cli.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(cli.positionalArguments().constFirst()));

    const QStringList wrong = mismatches(controlInterface(), controlMembers(),
                                         {QStringLiteral("Release"), QStringLiteral("Sleep")});
    if (!wrong.isEmpty()) {
        std::fprintf(stderr, "buslink: the type library and the server disagree:\n  %s\n",
                     qPrintable(wrong.join(QStringLiteral("\n  "))));
        return 1;
    }

    const bool system = cli.isSet(systemOpt);
    const QString busName = system ? QStringLiteral("system") : QStringLiteral("session");
    QString error;
    const std::unique_ptr<BusConnection> bus = BusConnection::open(
        system ? BusConnection::Bus::System : BusConnection::Bus::Session, &error);
    if (!bus) {
        std::fprintf(stderr, "buslink: cannot connect to the %s bus: %s\n", qPrintable(busName),
                     qPrintable(error));
        return 1;
    }

    useReadingClock();
    Server server(*bus, objectCaps());
    if (!server.start(&error)) {
        std::fprintf(stderr, "buslink: %s\n", qPrintable(error));
        return 1;
    }

    tqvsim::SignalWatch stopSignals;
    QObject::connect(&stopSignals, &tqvsim::SignalWatch::caught, &app, &QCoreApplication::quit);
    // When the bus itself goes, nobody can reach the objects any more.
    QObject::connect(bus.get(), &BusConnection::disconnected, &app, &QCoreApplication::quit);

    const int rc = app.exec();
    if (!server.shutdown(5000)) {
        // A client's Sleep still holds an object's thread; its port is closed with the process.
        std::fprintf(stderr, "buslink: an object did not end in time; leaving anyway\n");
        std::fflush(stderr);
        ::_exit(rc);
    }
    return rc;
}
