// Enquiry round trips through the buslink server from a Python client and from a Qt D-Bus
// client, beside the same through the C++ library in this process, against tqv318-sim; then the
// server's CPU time with no objects and with 8 objects open and idle.
//
// Usage: bench_server [transactions]   (default 2000 per client)

#include "PrivateBus.h"
#include "ProcCpu.h"
#include "SimFixture.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QTest>
#include <buslink/clsZelbusControl.h>
#include <cstdio>
#include <ctime>
#include <memory>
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

double serverCpu(qint64 pid)
{
    const auto t = benchpanel::processCpuTime(pid);
    return t ? t->total() : 0;
}

void row(const char *what, double rate, double clientUs, double serverUs)
{
    std::printf("%-40s %8.0f tx/s  client %7.1f us CPU/tx", what, rate, clientUs);
    if (serverUs >= 0) std::printf("  server %7.1f us CPU/tx", serverUs);
    std::printf("\n");
}

bool direct(int count)
{
    clsZelbusControl bus;
    bus.setCommPort(com_3);
    bus.setPortOpen(true);
    if (bus.LastError() != er_NONE) return false;
    for (int i = 0; i < 20; ++i) {
        bus.Send("01M101", zb_ENQUIRY);
        bus.Receive();
    }
    QElapsedTimer wall;
    wall.start();
    const double cpu = threadCpu();
    for (int i = 0; i < count; ++i) {
        bus.Send("01M101", zb_ENQUIRY);
        if (bus.Receive().isEmpty()) return false;
    }
    row("C++ library in the process", count / (wall.nsecsElapsed() * 1e-9),
        (threadCpu() - cpu) / count * 1e6, -1);
    return true;
}

bool throughPython(PrivateBus &bus, qint64 server, int count)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double before = serverCpu(server);
    python.start(QStringLiteral(BUSLINK_PYTHON),
                 {QStringLiteral(BENCH_DIR "/roundtrips.py"), bus.address(), QStringLiteral("3"),
                  QString::number(count)});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) return false;
    const QList<QByteArray> f = python.readAllStandardOutput().trimmed().split(' ');
    // The server's figure includes the warm-up and the object's setup, a few dozen calls.
    row("Python (python3-dbus) via the server", f.value(0).toDouble(), f.value(1).toDouble(),
        (serverCpu(server) - before) / (count + 20) * 1e6);
    return true;
}

bool throughQtDBus(PrivateBus &bus, qint64 server, int count)
{
    QDBusConnection c = bus.client(QStringLiteral("qt"));
    const QString path = create(c);
    set(c, path, QStringLiteral("CommPort"), 3);
    set(c, path, QStringLiteral("PortOpen"), true);
    if (value(c, path, QStringLiteral("LastError")).toInt() != 0) return false;
    const QVariantList send{QStringLiteral("01M101"), 1, omitted(), false};
    const QVariantList receive{omitted(), omitted(), omitted()};
    QElapsedTimer wall;
    wall.start();
    const double cpu = threadCpu();
    const double before = serverCpu(server);
    for (int i = 0; i < count; ++i) {
        call(c, path, QStringLiteral("Send"), send);
        if (call(c, path, QStringLiteral("Receive"), receive)
                .arguments()
                .value(0)
                .toString()
                .isEmpty())
            return false;
    }
    row("C++ (Qt D-Bus) via the server", count / (wall.nsecsElapsed() * 1e-9),
        (threadCpu() - cpu) / count * 1e6, (serverCpu(server) - before) / count * 1e6);
    call(c, path, QStringLiteral("Release"));
    return true;
}

// The server's share of one core over `seconds`.
double idleShare(qint64 server, int seconds)
{
    const double before = serverCpu(server);
    QTest::qWait(seconds * 1000);
    return (serverCpu(server) - before) / seconds * 100;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;

    // Eight instruments, COM3 to COM10, in one serial device map.
    std::vector<std::unique_ptr<SimProcess>> sims;
    sims.push_back(
        std::make_unique<SimProcess>(QStringList{QStringLiteral("--port"), QStringLiteral("3")}));
    if (!sims[0]->start()) return 1;
    const QString ports = sims[0]->portsDir() + QStringLiteral("/ports");
    for (int port = 4; port <= 10; ++port) {
        sims.push_back(std::make_unique<SimProcess>(
            QStringList{QStringLiteral("--port"), QString::number(port),
                        QStringLiteral("--ports-dir"), ports}));
        if (!sims.back()->start()) return 1;
    }
    qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(ports));
    PrivateBus bus(ports);
    if (!bus.start()) return 1;
    QDBusConnection idle = bus.client(QStringLiteral("idle"));
    if (create(idle).isEmpty()) return 1; // starts the server
    const qint64 server = bus.serverPid();
    call(idle, create(idle), QStringLiteral("Release"));

    std::printf("enquiry round trips (Send + Receive of 01M101), %d each, tqv318-sim on a pty\n",
                count);
    if (!direct(count) || !throughPython(bus, server, count) ||
        !throughQtDBus(bus, server, count)) {
        std::fprintf(stderr, "a round trip failed\n");
        return 1;
    }

    bus.dropClient(QStringLiteral("idle"));
    QTest::qWait(500);
    std::printf("\nserver CPU, idle, over 5 s (one clock tick = %.2f %%)\n",
                benchpanel::cpuTickSeconds() / 5 * 100);
    std::printf("%-40s %6.3f %% of a core\n", "no objects", idleShare(server, 5));
    QDBusConnection holder = bus.client(QStringLiteral("holder"));
    for (int port = 3; port <= 10; ++port) {
        const QString path = create(holder);
        set(holder, path, QStringLiteral("CommPort"), port);
        set(holder, path, QStringLiteral("PortOpen"), true);
        if (!value(holder, path, QStringLiteral("PortOpen")).toBool()) return 1;
    }
    std::printf("%-40s %6.3f %% of a core\n", "8 objects, ports open", idleShare(server, 5));
    return 0;
}
