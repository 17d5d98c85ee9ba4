/*
 * Starts the simulator on a TCP or a pseudo-terminal link and runs it until a quit command, a
 * signal or the end of control input. Options are parsed first and decide the link and the source
 * of control lines. Control lines are parsed here and carried out by the Simulator, whose result
 * goes back as the reply. The various reasons to end meet in one stop function, so the first one
 * is logged and later ones do nothing.
 */
#include "ControlInput.h"
#include "Log.h"
#include "Options.h"
#include "PortMap.h"
#include "PtyLink.h"
#include "SignalWatch.h"
#include "Simulator.h"
#include "TcpLink.h"

#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <tqv318_version.h>
#include <unistd.h>

using namespace tqvsim;

namespace {

void printOut(const QString &text, int fd = STDOUT_FILENO)
{
    // Opened on a descriptor without AutoCloseHandle, QFile leaves it open afterwards, so standard
    // output can be used again.
    QFile out;
    out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered);
    out.write(text.toUtf8() + '\n');
}

} // namespace

int main(int argc, char *argv[])
{
    // Comes before anything that might start a thread, because a new thread inherits the signal
    // mask of its creator.
    SignalWatch::blockSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tqv318-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQV318_VERSION_STRING));
    log::install();

    const auto parsed = parseOptions(QCoreApplication::arguments());
    if (const auto *exit = std::get_if<OptionsExit>(&parsed)) {
        printOut(exit->text, exit->code == 0 ? STDOUT_FILENO : STDERR_FILENO);
        return exit->code;
    }
    const Options &options = std::get<Options>(parsed);

    std::unique_ptr<Link> link;
    // A negative port means that TCP was not asked for; 0 still selects the TCP link.
    if (options.tcpPort >= 0)
        link = std::make_unique<TcpLink>(quint16(options.tcpPort));
    else
        link = std::make_unique<PtyLink>(options.port, portmap::folder(options.portsDir),
                                         options.sim.line);
    Simulator sim(options.sim, std::move(link));

    bool stopping = false;
    auto stop = [&](const char *why) {
        if (stopping) return;
        stopping = true;
        qCInfo(lcSim, "stopping: %s", why);
        sim.stop();
        QCoreApplication::quit();
    };
    QObject::connect(&sim, &Simulator::ready, [](const QString &description) {
        printOut(QStringLiteral("tqv318-sim: %1").arg(description));
    });
    QObject::connect(&sim, &Simulator::quitRequested, [&] { stop("quit"); });

    SignalWatch signalWatch;
    QObject::connect(&signalWatch, &SignalWatch::caught, [&](int signo) {
        stop(signo == SIGINT ? "SIGINT" : signo == SIGTERM ? "SIGTERM" : "SIGHUP");
    });

    ControlInput control([&](const QString &line, const ControlInput::Reply &reply) {
        const auto parsed = parseControlLine(line);
        if (const auto *error = std::get_if<QString>(&parsed)) {
            qCInfo(lcControl, "refused: %s", qUtf8Printable(line));
            reply(QStringLiteral("error: %1").arg(*error));
            return;
        }
        qCInfo(lcControl, "%s", qUtf8Printable(line));
        reply(sim.execute(std::get<ControlCommand>(parsed)));
    });
    QString error;
    if (!options.controlSocket.isEmpty()) {
        if (!control.listen(options.controlSocket, &error)) {
            qCCritical(lcSim, "%s", qUtf8Printable(error));
            return 1;
        }
    } else if (!options.noStdin) {
        QObject::connect(&control, &ControlInput::ended, [&] { stop("end of control input"); });
    }

    // Started after the control socket listens, so a socket that can't be opened ends the program
    // before the simulator runs.
    if (!sim.start(&error)) {
        qCCritical(lcSim, "%s", qUtf8Printable(error));
        return 1;
    }
    // std::get throws on an error text, so these commands must already be known to parse. They run
    // before standard input is read.
    for (const QString &command : options.exec)
        sim.execute(std::get<ControlCommand>(parseControlLine(command)));
    if (options.controlSocket.isEmpty() && !options.noStdin) control.readStandardInput();

    const int rc = QCoreApplication::exec();
    // Usually the second call, after the one in the stop function, so Simulator::stop has to bear
    // being repeated.
    sim.stop();
    return rc;
}
