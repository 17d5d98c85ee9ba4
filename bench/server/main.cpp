// Enquiry round trips through the buslink server from a Python client and from a Qt D-Bus
// client, beside the same through the C++ library in this process, against tqv318-sim: Send +
// Receive beside Exchange, and the server's CPU for each; a Python script with Exchange beside a
// pyserial loop on the same simulator, without and with the line's time at 115200 baud, with the
// CPU of each process; then the server's CPU time with no objects and with 8 objects open and
// idle.
//
// Usage: bench_server [--quick] [--server PATH] [--old PATH]... [--callgrind] [transactions]
//                (default 2000 per client)
// Then the server's memory after 1,000 and after 100,000 Exchange round trips, and its idle CPU.
//   --quick      a short run that shows every figure is still taken: 20 per client unless given,
//                one round where there are five, the pyserial loop without the line's time only,
//                the memory after 100 and 300 round trips, the idle CPU over 0.25 s and with 2
//                objects open
//   --server     another server program, for example one built from an older tree
//   --old        an older server program run beside this one, on a bus of its own, for the
//                server's CPU per call of each taken in turns; up to 7 of them
//   --callgrind  the server under valgrind's callgrind: instructions per call, nothing else

#include "PrivateBus.h"
#include "ProcCpu.h"
#include "SimFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <buslink/clsZelbusControl.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/types.h>
#include <memory>
#include <optional>
#include <vector>

using namespace buslink;
using namespace dbusx;

namespace {

double threadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Another process's CPU time to the nanosecond, its ended threads included: /proc's clock ticks
// of 10 ms would be a tenth of a short run's figure.
double serverCpu(qint64 pid)
{
    clockid_t id{};
    timespec ts{};
    if (clock_getcpuclockid(pid_t(pid), &id) != 0 || clock_gettime(id, &ts) != 0) {
        const auto t = benchpanel::processCpuTime(pid);
        return t ? t->total() : 0;
    }
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void row(const char *what, double rate, double clientUs, double serverUs)
{
    std::printf("%-40s %8.0f tx/s  client %7.1f us CPU/tx", what, rate, clientUs);
    if (serverUs >= 0) std::printf("  server %7.1f us CPU/tx", serverUs);
    std::printf("\n");
}

// One of the Python scripts beside this file; server and daemon CPU taken around it when given.
struct Run
{
    double rate = 0, clientUs = 0, serverUs = -1, daemonUs = -1;
};

// The library in this process on instrument COM`port`, `count` enquiries, after 20 to warm up;
// baudIndex < 0 keeps the library's default line.
std::optional<Run> library(int count, int port, const QByteArray &enquiry, int baudIndex = -1)
{
    clsZelbusControl bus;
    bus.setCommPort(comTypes(port));
    if (baudIndex >= 0) bus.setBaudRate(bdTypes(baudIndex));
    bus.setPortOpen(true);
    if (bus.LastError() != er_NONE) return std::nullopt;
    for (int i = 0; i < 20; ++i) {
        bus.Send(enquiry, zb_ENQUIRY);
        bus.Receive();
    }
    QElapsedTimer wall;
    wall.start();
    const double cpu = threadCpu();
    for (int i = 0; i < count; ++i) {
        bus.Send(enquiry, zb_ENQUIRY);
        if (bus.Receive().isEmpty()) return std::nullopt;
    }
    return Run{count / (wall.nsecsElapsed() * 1e-9), (threadCpu() - cpu) / count * 1e6};
}

bool direct(int count)
{
    const auto r = library(count, 3, "01M101");
    if (!r) return false;
    row("C++ library in the process", r->rate, r->clientUs, -1);
    return true;
}

std::optional<Run> python(const QString &script, const QStringList &args, int count,
                          qint64 server = 0, qint64 daemon = 0)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double s0 = server ? serverCpu(server) : 0, d0 = daemon ? serverCpu(daemon) : 0;
    p.start(QStringLiteral(BUSLINK_PYTHON), QStringList{QStringLiteral(BENCH_DIR "/") + script} + args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return std::nullopt;
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    Run r{f.value(0).toDouble(), f.value(1).toDouble()};
    // The server's figure includes the warm-up and the object's setup, a few dozen calls.
    if (server) r.serverUs = (serverCpu(server) - s0) / (count + 20) * 1e6;
    if (daemon) r.daemonUs = (serverCpu(daemon) - d0) / (count + 20) * 1e6;
    return r;
}

std::optional<Run> throughServer(PrivateBus &bus, qint64 server, int port, int baudIndex,
                                 const char *mode, const char *enquiry, int count)
{
    return python(QStringLiteral("roundtrips.py"),
                  {bus.address(), QString::number(port), QString::number(count),
                   QString::fromLatin1(mode), QString::number(baudIndex),
                   QString::fromLatin1(enquiry)},
                  count, server, bus.daemonPid());
}

bool throughPython(PrivateBus &bus, qint64 server, int count)
{
    const char *modes[][3] = {
        {"send-receive", "01M101", "Python Send + Receive via the server"},
        {"items", "01M100", "  the display: + LastError, items"},
        {"exchange", "01M101", "Python Exchange via the server"},
        {"exchange", "01M100", "  the display (4 items)"}};
    double serverUs[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const auto r = throughServer(bus, server, 3, 6, modes[i][0], modes[i][1], count);
        if (!r) return i >= 2; // an older server has no Exchange
        row(modes[i][2], r->rate, r->clientUs, r->serverUs);
        serverUs[i] = r->serverUs;
    }
    std::printf("%-40s %8.2f\n", "server CPU, Exchange / (Send + Receive)",
                serverUs[2] / serverUs[0]);
    std::printf("%-40s %8.2f\n", "  the display, Exchange / separate calls",
                serverUs[3] / serverUs[1]);
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A Python script through the server (Exchange) beside a pyserial loop on the same simulator,
// taken in turns, `rounds` rounds; the library in this process beside them shows what the line
// and the library take, apart from the bus.
bool besideSerialLoop(PrivateBus &bus, qint64 server, const QString &ports, int port, int baud,
                      int baudIndex, int count, int rounds)
{
    const QString device =
        QFileInfo(ports + QStringLiteral("/COM") + QString::number(port)).canonicalFilePath();
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        const auto loop = python(QStringLiteral("serial_loop.py"),
                                 {device, QString::number(baud), QString::number(count),
                                  QStringLiteral("01M100")},
                                 count);
        const auto via = throughServer(bus, server, port, baudIndex, "exchange", "01M100", count);
        const auto lib = library(count, port, "01M100", baudIndex);
        if (!loop || !via || !lib) return false;
        std::printf("  pyserial loop  %7.0f tx/s  client %6.1f us CPU/tx\n", loop->rate,
                    loop->clientUs);
        std::printf("  library here   %7.0f tx/s  client %6.1f us CPU/tx  ratio %.3f\n", lib->rate,
                    lib->clientUs, lib->rate / loop->rate);
        std::printf("  via Exchange   %7.0f tx/s  client %6.1f  server %6.1f  bus daemon %6.1f "
                    "us CPU/tx (together %6.1f)  ratio %.3f\n",
                    via->rate, via->clientUs, via->serverUs, via->daemonUs,
                    via->clientUs + via->serverUs + via->daemonUs, via->rate / loop->rate);
        ratios.push_back(via->rate / loop->rate);
    }
    std::printf("  round trips/s through the server / pyserial loop: median %.3f (%.3f to %.3f)\n",
                median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    return true;
}

// This server's CPU per Exchange and per Send + Receive beside those of older servers (built from
// older trees), each on a bus of its own and an instrument of its own, Python clients taken in
// turns, `rounds` rounds; each ratio is taken within its round.
struct OldServer
{
    std::unique_ptr<PrivateBus> bus;
    qint64 pid = 0;
    int port = 0;
    std::vector<double> ratios;         // this server's Exchange / its Send + Receive
    std::vector<double> exchangeRatios; // this server's Exchange / its Exchange, when it has one
};

bool besideOldServers(PrivateBus &bus, qint64 server, std::vector<OldServer> &olds, int count,
                      int rounds)
{
    std::printf("\nserver CPU per round trip (01M101, Python, %d each), this server beside older "
                "ones (old 1, old 2, ... as given), in turns:\n",
                count);
    std::vector<double> sendReceiveToExchange;
    for (int round = 0; round < rounds; ++round) {
        const auto ex = throughServer(bus, server, 3, 6, "exchange", "01M101", count);
        const auto sr = throughServer(bus, server, 3, 6, "send-receive", "01M101", count);
        if (!ex || !sr) return false;
        std::printf("  Exchange %6.1f  Send + Receive %6.1f us", ex->serverUs, sr->serverUs);
        for (size_t i = 0; i < olds.size(); ++i) {
            OldServer &old = olds[i];
            const auto oldSr =
                throughServer(*old.bus, old.pid, old.port, 6, "send-receive", "01M101", count);
            if (!oldSr) return false;
            std::printf("  | old %zu: Send + Receive %6.1f us, Exchange / it %.3f", i + 1,
                        oldSr->serverUs, ex->serverUs / oldSr->serverUs);
            old.ratios.push_back(ex->serverUs / oldSr->serverUs);
            // An older server without Exchange fails the script.
            const auto oldEx =
                throughServer(*old.bus, old.pid, old.port, 6, "exchange", "01M101", count);
            if (oldEx) {
                std::printf(", Exchange %6.1f us, this one's / it %.3f", oldEx->serverUs,
                            ex->serverUs / oldEx->serverUs);
                old.exchangeRatios.push_back(ex->serverUs / oldEx->serverUs);
            }
        }
        std::printf("\n");
    }
    for (size_t i = 0; i < olds.size(); ++i) {
        const std::vector<double> &v = olds[i].ratios;
        std::printf("  Exchange / old %zu's Send + Receive: median %.3f (%.3f to %.3f)\n", i + 1,
                    median(v), *std::min_element(v.begin(), v.end()),
                    *std::max_element(v.begin(), v.end()));
        const std::vector<double> &e = olds[i].exchangeRatios;
        if (!e.empty())
            std::printf("  Exchange / old %zu's Exchange: median %.3f (%.3f to %.3f)\n", i + 1,
                        median(e), *std::min_element(e.begin(), e.end()),
                        *std::max_element(e.begin(), e.end()));
    }
    return true;
}

// Round trips from a Qt D-Bus client of this process: Send + Receive, or Exchange.
struct QtLoop
{
    QDBusConnection c;
    QString path;
    bool exchange = false;

    bool once() const
    {
        const QString enquiry = QStringLiteral("01M101");
        auto answered = [](const QDBusMessage &m) {
            return m.type() == QDBusMessage::ReplyMessage &&
                   !m.arguments().value(0).toString().isEmpty();
        };
        if (exchange)
            return answered(call(c, path, QStringLiteral("Exchange"),
                                 {enquiry, 1, omitted(), omitted(), omitted(), omitted()}));
        call(c, path, QStringLiteral("Send"), {enquiry, 1, omitted(), false});
        return answered(call(c, path, QStringLiteral("Receive"), {omitted(), omitted(), omitted()}));
    }
    bool run(int count) const
    {
        for (int i = 0; i < count; ++i)
            if (!once()) return false;
        return true;
    }
};

std::optional<QtLoop> qtLoop(PrivateBus &bus, bool exchange)
{
    QtLoop loop{bus.client(QStringLiteral("qt")), {}, exchange};
    loop.path = create(loop.c);
    set(loop.c, loop.path, QStringLiteral("CommPort"), 3);
    set(loop.c, loop.path, QStringLiteral("PortOpen"), true);
    if (value(loop.c, loop.path, QStringLiteral("LastError")).toInt() != 0) return std::nullopt;
    // An older server has no Exchange.
    if (!loop.run(20)) {
        call(loop.c, loop.path, QStringLiteral("Release"));
        return std::nullopt;
    }
    return loop;
}

bool throughQtDBus(PrivateBus &bus, qint64 server, int count)
{
    for (const bool exchange : {false, true}) {
        const auto loop = qtLoop(bus, exchange);
        if (!loop) return exchange;
        QElapsedTimer wall;
        wall.start();
        const double cpu = threadCpu();
        const double before = serverCpu(server);
        if (!loop->run(count)) return false;
        row(exchange ? "C++ (Qt D-Bus) Exchange via the server"
                     : "C++ (Qt D-Bus) Send + Receive via the server",
            count / (wall.nsecsElapsed() * 1e-9), (threadCpu() - cpu) / count * 1e6,
            (serverCpu(server) - before) / count * 1e6);
        call(loop->c, loop->path, QStringLiteral("Release"));
    }
    return true;
}

bool callgrindControl(const char *what, qint64 server)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("callgrind_control"),
            {QString::fromLatin1(what), QString::number(server)});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// The instructions callgrind counted in the server since the last zeroing, from its dump.
double callgrindTotal(const QString &dir, qint64 server)
{
    if (!callgrindControl("-d", server)) return -1;
    const QFileInfoList dumps =
        QDir(dir).entryInfoList({QStringLiteral("cg.out.*")}, QDir::Files, QDir::Time);
    if (dumps.isEmpty()) return -1;
    QFile f(dumps.first().filePath());
    if (!f.open(QIODevice::ReadOnly)) return -1;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (line.startsWith("totals:")) return line.mid(7).trimmed().toDouble();
    }
    return -1;
}

bool instructionsPerCall(PrivateBus &bus, qint64 server, const QString &dir, int count)
{
    std::printf("server instructions (callgrind), Qt D-Bus client, %d round trips of 01M101\n",
                count);
    for (const bool exchange : {false, true}) {
        const auto loop = qtLoop(bus, exchange);
        if (!loop) return exchange;
        if (!callgrindControl("-z", server)) return false;
        if (!loop->run(count)) return false;
        const double total = callgrindTotal(dir, server);
        if (total < 0) return false;
        std::printf("%-40s %10.0f instructions per round trip\n",
                    exchange ? "Exchange" : "Send + Receive", total / count);
        call(loop->c, loop->path, QStringLiteral("Release"));
    }
    return true;
}

// The resident memory of a process in KiB, from /proc.
long residentKib(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    // A file of /proc has no size: read it whole rather than up to its end.
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

QString afterCount(int n)
{
    return QStringLiteral("after ") + QLocale(QLocale::English).toString(n);
}

// The server's memory after `first` Exchange round trips and after `last`, one Qt D-Bus client.
bool memoryOverExchanges(PrivateBus &bus, qint64 server, int first, int last)
{
    const auto loop = qtLoop(bus, true);
    if (!loop || !loop->run(first)) return false;
    const long early = residentKib(server);
    if (!loop->run(last - first)) return false;
    const long late = residentKib(server);
    call(loop->c, loop->path, QStringLiteral("Release"));
    std::printf("\nserver memory over Exchange round trips (01M101, Qt D-Bus client)\n");
    std::printf("%-40s %8ld KiB\n", qPrintable(afterCount(first)), early);
    std::printf("%-40s %8ld KiB  (%+ld KiB)\n", qPrintable(afterCount(last)), late, late - early);
    return early > 0 && late > 0;
}

// The server's share of one core over `seconds`.
double idleShare(qint64 server, double seconds)
{
    const double before = serverCpu(server);
    QTest::qWait(int(seconds * 1000));
    return (serverCpu(server) - before) / seconds * 100;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString serverProgram = QStringLiteral(BUSLINK_SERVER_BINARY);
    QStringList oldPrograms;
    bool callgrind = false;
    bool quick = false;
    int count = 0;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == u"--quick")
            quick = true;
        else if (a == u"--server" && !args.isEmpty())
            serverProgram = QFileInfo(args.takeFirst()).absoluteFilePath();
        else if (a == u"--old" && !args.isEmpty() && oldPrograms.size() < 7)
            oldPrograms << QFileInfo(args.takeFirst()).absoluteFilePath();
        else if (a == u"--callgrind")
            callgrind = true;
        else
            count = std::max(1, a.toInt());
    }
    if (count == 0) count = quick ? 20 : 2000;
    const int rounds = quick ? 1 : 5;
    const double idleSeconds = quick ? 0.25 : 5;

    // Eight instruments, COM3 to COM10, in one serial device map; COM11 at 115200 baud with the
    // line's own time.
    std::vector<std::unique_ptr<SimProcess>> sims;
    sims.push_back(
        std::make_unique<SimProcess>(QStringList{QStringLiteral("--port"), QStringLiteral("3")}));
    if (!sims[0]->start()) return 1;
    const QString ports = sims[0]->portsDir() + QStringLiteral("/ports");
    for (int port = 4; port <= 11; ++port) {
        QStringList simArgs{QStringLiteral("--port"), QString::number(port),
                            QStringLiteral("--ports-dir"), ports};
        if (port == 11)
            simArgs << QStringLiteral("--settings") << QStringLiteral("115200,N,8,1")
                    << QStringLiteral("--wire-time");
        sims.push_back(std::make_unique<SimProcess>(simArgs));
        if (!sims.back()->start()) return 1;
    }
    qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(ports));
    PrivateBus bus(ports);
    QTemporaryDir dumps;
    QString command = serverProgram;
    if (callgrind)
        command = QStringLiteral("/usr/bin/valgrind --tool=callgrind --callgrind-out-file=") +
                  dumps.path() + QStringLiteral("/cg.out ") + serverProgram;
    bus.setServerCommand(command);
    if (!bus.start()) return 1;
    QDBusConnection idle = bus.client(QStringLiteral("idle"));
    if (create(idle).isEmpty()) return 1; // starts the server
    const qint64 server = bus.serverPid();
    call(idle, create(idle), QStringLiteral("Release"));

    if (callgrind) return instructionsPerCall(bus, server, dumps.path(), count) ? 0 : 1;

    std::printf("enquiry round trips (01M101), %d each, tqv318-sim on a pty\n", count);
    if (!direct(count) || !throughPython(bus, server, count) ||
        !throughQtDBus(bus, server, count)) {
        std::fprintf(stderr, "a round trip failed\n");
        return 1;
    }

    if (!oldPrograms.isEmpty()) {
        std::vector<OldServer> olds;
        for (const QString &program : std::as_const(oldPrograms)) {
            OldServer old{std::make_unique<PrivateBus>(ports), 0, 4 + int(olds.size()), {}, {}};
            old.bus->setServerCommand(program);
            if (!old.bus->start()) return 1;
            QDBusConnection c = old.bus->client(QStringLiteral("idle"));
            call(c, create(c), QStringLiteral("Release"));
            old.pid = old.bus->serverPid();
            olds.push_back(std::move(old));
        }
        if (!besideOldServers(bus, server, olds, count, rounds)) {
            std::fprintf(stderr, "a round trip failed\n");
            return 1;
        }
    }

    std::printf("\nPython Exchange via the server beside a pyserial loop, the display enquiry "
                "01M100, %d each, in turns\n",
                count);
    std::printf("no line time (9600 baud set, the pty as fast as it goes):\n");
    if (!besideSerialLoop(bus, server, ports, 3, 9600, 6, count, rounds)) return 1;
    if (!quick) {
        const int wired = std::max(1, count / 4);
        std::printf("115200 baud with the line's time (tqv318-sim --wire-time), %d each:\n", wired);
        if (!besideSerialLoop(bus, server, ports, 11, 115200, 13, wired, rounds)) return 1;
    }

    if (!memoryOverExchanges(bus, server, quick ? 100 : 1000, quick ? 300 : 100000)) return 1;

    bus.dropClient(QStringLiteral("idle"));
    QTest::qWait(500);
    std::printf("\nserver CPU, idle, over %g s (one clock tick = %.2f %%)\n", idleSeconds,
                benchpanel::cpuTickSeconds() / idleSeconds * 100);
    std::printf("%-40s %6.3f %% of a core\n", "no objects", idleShare(server, idleSeconds));
    QDBusConnection holder = bus.client(QStringLiteral("holder"));
    const int idleObjects = quick ? 2 : 8;
    for (int port = 3; port < 3 + idleObjects; ++port) {
        const QString path = create(holder);
        set(holder, path, QStringLiteral("CommPort"), port);
        set(holder, path, QStringLiteral("PortOpen"), true);
        if (!value(holder, path, QStringLiteral("PortOpen")).toBool()) return 1;
    }
    std::printf("%-40s %6.3f %% of a core\n",
                qPrintable(QStringLiteral("%1 objects, ports open").arg(idleObjects)),
                idleShare(server, idleSeconds));
    return 0;
}
