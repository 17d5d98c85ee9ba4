// The cost of the port probe (the panel calls it every few milliseconds) and of an open and close
// cycle of the bus object on a pseudo-terminal.

#include "PtyPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <buslink/SerialComm.h>
#include <buslink/SerialDeviceMap.h>
#include <buslink/clsZelbusControl.h>
#include <cstdio>
#include <ctime>

using namespace buslink;

namespace {
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testsupport::PortMap map;
    testsupport::PtyPeer peer(map, 1);
    clsZelbusControl bus;

    const int probes = 200000;
    QElapsedTimer t;
    for (int16_t port : {int16_t(1), int16_t(7)}) {
        t.start();
        int hits = 0;
        for (int i = 0; i < probes; ++i)
            hits += bus.IsPortAvailable(port);
        const double us = double(t.nsecsElapsed()) / 1000.0 / probes;
        std::printf("IsPortAvailable(%d) %s: %.2f us per call (target < 50 us)\n", port,
                    hits ? "present" : "absent", us);
    }

    t.start();
    const int listings = 200;
    for (int i = 0; i < listings; ++i)
        SerialDeviceMap::list();
    std::printf("SerialDeviceMap::list(): %.3f ms per call\n",
                double(t.nsecsElapsed()) / 1e6 / listings);

    // The object's open includes a settling pause of 120 ms and its close 50 ms and a quiet
    // interval; the bare facility shows what the device itself costs.
    const int cycles = 10;
    t.start();
    double cpu = cpuSeconds();
    for (int i = 0; i < cycles; ++i) {
        bus.setPortOpen(true);
        bus.setPortOpen(false);
    }
    std::printf("bus object open+close: %.1f ms wall, %.2f ms cpu per cycle\n",
                double(t.nsecsElapsed()) / 1e6 / cycles, (cpuSeconds() - cpu) * 1e3 / cycles);

    auto port = SerialComm::create(QStringLiteral("bench"), nullptr);
    port->setCommPort(1);
    const int raw = 500;
    t.start();
    cpu = cpuSeconds();
    for (int i = 0; i < raw; ++i) {
        port->setPortOpen(true);
        port->setPortOpen(false);
    }
    std::printf("serial port open+close: %.3f ms wall, %.3f ms cpu per cycle\n",
                double(t.nsecsElapsed()) / 1e6 / raw, (cpuSeconds() - cpu) * 1e3 / raw);
    return 0;
}
