// Fuzz target: the whole receive path of a bus object — Send, the receive engine's waits, the
// items, background reads with their event — against a scripted serial port that delivers an
// arbitrary byte stream in arbitrary pieces, now or from inside a wait, with line events.
// Byte 0: bit 0 StripQuotes, bit 1 master/slave instead of Zelbus, bits 2-3 EchoRemoval.
// Then up to MaxSteps steps: a byte whose top three bits choose the step and whose low five bits
// give its number n, followed by n bytes for the steps that take text:
//   0 Send an enquiry of n bytes      1 Send a command of n bytes (its ACK is read)
//   2 n bytes arrive in the next wait 3 n bytes arrive now
//   4 Receive, Tout 1 + n % 8 ms       5 ReceiveAsEvent, Tout 1 + n % 8 ms, events until it ends
//   6 GetZelbusItem (label: the next byte, occurrence n % 4) and the item lists
//   7 by n % 4: a break, ClearZelbusResponse, AbortRead, a framing error
// One object serves every input (opening and closing a port take 120 ms and more by design);
// each input starts it afresh: settings put, input and response cleared, no error.

#include "FakeSerialComm.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <buslink/clsZelbusControl.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace buslink;
using testsupport::FakeSerialComm;

namespace {

constexpr int MaxSteps = 48;

void require(bool ok)
{
    if (!ok) std::abort();
}

// One application, one serial device map whose COM1 exists (so the probe passes), the fake
// port factory and one bus object on it, for every input.
struct World
{
    World()
    {
        static int argc = 1;
        static char name[] = "engine_fuzz";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        require(map.isValid());
        require(QFile::link(QStringLiteral("/dev/null"), map.filePath(QStringLiteral("COM1"))));
        qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(map.path()));
        fakes = std::make_unique<FakeSerialComm::Install>();
        bus = std::make_unique<clsZelbusControl>();
        QObject::connect(bus.get(), &clsZelbusControl::OnReceive, bus.get(),
                         [this](const QByteArray &, erTypes &error) {
                             require(knownError(error));
                             eventDone = true;
                         });
    }
    static bool knownError(erTypes e) { return e >= er_NONE && e <= er_BREAK_SIGNAL; }

    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir map;
    std::unique_ptr<FakeSerialComm::Install> fakes;
    std::unique_ptr<clsZelbusControl> bus;
    bool eventDone = false;
};

void deliver(const QByteArray &bytes)
{
    if (FakeSerialComm *port = FakeSerialComm::current()) port->receive(bytes);
}

// A Zelbus frame read without error ends in ETX and the XOR of everything up to it.
void checkFrame(const QByteArray &frame)
{
    require(frame.size() >= 2 && frame.at(frame.size() - 2) == '\x03');
    char cc = 0;
    for (qsizetype i = 0; i + 1 < frame.size(); ++i)
        cc ^= frame.at(i);
    require(cc == frame.back());
}

void run(World &world, const uint8_t *data, size_t size)
{
    clsZelbusControl &bus = *world.bus;
    bool &eventDone = world.eventDone;
    bus.AbortRead();
    QCoreApplication::processEvents();
    bus.ClearZelbusResponse();
    bus.setLastError(er_NONE);
    bus.setStripQuotes(data[0] & 1);
    const bool zelbus = !(data[0] & 2);
    bus.setProtocol(zelbus ? pc_Zelbus : pc_MasterSlave);
    bus.setEchoRemoval(ecTypes((data[0] >> 2) % 3));
    bus.setTimeout(4);
    if (!bus.PortOpen()) bus.setPortOpen(true);
    require(bus.PortOpen());

    size_t at = 1;
    for (int step = 0; step < MaxSteps && at < size; ++step) {
        const uint8_t op = data[at++];
        const int n = op & 0x1f;
        const auto text = [&] {
            const size_t len = std::min<size_t>(size_t(n), size - at);
            const QByteArray t(reinterpret_cast<const char *>(data + at), qsizetype(len));
            at += len;
            return t;
        };
        switch (op >> 5) {
        case 0:
            bus.Send(text(), zb_ENQUIRY);
            break;
        case 1:
            bus.Send(text(), zb_COMMAND);
            break;
        case 2: {
            const QByteArray later = text();
            QTimer::singleShot(0, &bus, [later] { deliver(later); });
            break;
        }
        case 3:
            deliver(text());
            break;
        case 4: {
            const QByteArray got = bus.Receive(std::nullopt, std::nullopt, QVariant(1 + n % 8));
            if (bus.LastError() == er_NONE && zelbus) checkFrame(bus.ZelBusLastReceived());
            (void)got;
            break;
        }
        case 5: {
            eventDone = false;
            bus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(1 + n % 8));
            const QDeadlineTimer limit(100);
            while (!eventDone && bus.ReceiveInProgress() && !limit.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            break;
        }
        case 6: {
            const QByteArray label = at < size ? QByteArray(1, char(data[at++])) : QByteArray("a");
            const QByteArray item = bus.GetZelbusItem(label, int16_t(n % 4));
            const QVariant labels = bus.ZelbusLabels();
            const QVariant values = bus.ZelbusValues();
            require(item.size() <= 4096);
            (void)labels;
            (void)values;
            break;
        }
        case 7:
            switch (n % 4) {
            case 0:
                if (FakeSerialComm *port = FakeSerialComm::current()) port->raiseEvent(1001);
                break;
            case 1:
                bus.ClearZelbusResponse();
                break;
            case 2:
                bus.AbortRead();
                break;
            case 3:
                if (FakeSerialComm *port = FakeSerialComm::current()) port->raiseEvent(1004);
                break;
            }
            break;
        }
        require(World::knownError(bus.LastError()));
    }
    bus.AbortRead();
    QCoreApplication::processEvents();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static World world;
    if (size == 0) return 0;
    run(world, data, size);
    // What the object left behind (deferred deletes, zero timers) goes before the next input.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return 0;
}
