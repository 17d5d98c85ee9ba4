// Bus objects on threads of their own, each with its own instrument, all at once: every object
// gets its own replies and nothing one does reaches another.

#include "BlockSplitter.h"
#include "PtyPeer.h"
#include "ReplyFrame.h"

#include <QTest>
#include <QThread>
#include <atomic>
#include <buslink/clsZelbusControl.h>
#include <latch>
#include <memory>

using namespace buslink;
using testsupport::PortMap;
using testsupport::PtyPeer;
using testsupport::replyFrame;

namespace {

// One thread: its instrument answers each enquiry with the port number and the enquiry's own
// text, so a reply that went astray cannot pass.
struct Worker
{
    int port;
    int transactions;
    std::latch &ready;
    std::latch &go;
    PortMap &map;
    // Counted on the worker's thread and read by the test after that thread has finished, as is
    // the failure text.
    std::atomic<int> good{0};
    QString failure;

    void run()
    {
        // Peer and bus object are made inside run and not as members, so that they belong to the
        // worker's thread, where their events are handled.
        PtyPeer peer(map, port);
        QByteArray pending;
        QObject::connect(&peer, &PtyPeer::received, [&](const QByteArray &bytes) {
            pending += bytes;
            // One read may bring part of a block or several. Each complete block is cut off and
            // answered, and a remainder stays in pending until more bytes arrive.
            for (qsizetype end; (end = testsupport::blockEnd(pending)) >= 0;) {
                const QByteArray block = pending.left(end);
                pending.remove(0, end);
                // EOT, text, ENQ, check character.
                const QByteArray text = block.mid(1, block.size() - 3);
                // On port 3 the enquiry 01M17 is answered with p3t"01M17", which the check in the
                // loop below takes apart again.
                peer.write(replyFrame("p" + QByteArray::number(port) + "t\"" + text + '"'));
            }
        });
        clsZelbusControl bus;
        bus.setCommPort(comTypes(port));
        bus.setStripQuotes(true);
        bus.setPortOpen(true);
        // Counted down even when the port didn't open; otherwise the test would wait for this
        // worker forever. The failure is recorded after the start signal.
        ready.count_down();
        go.wait();
        if (!bus.PortOpen()) failure = QStringLiteral("port %1 did not open").arg(port);
        for (int i = 0; i < transactions && failure.isEmpty(); ++i) {
            const QByteArray enquiry = "01M1" + QByteArray::number(i);
            bus.Send(enquiry, zb_ENQUIRY);
            bus.Receive();
            // The port number exposes a reply from another worker's instrument, and the enquiry
            // text a late reply from an earlier transaction.
            if (bus.LastError() != er_NONE || bus.GetZelbusItem("p") != QByteArray::number(port) ||
                bus.GetZelbusItem("t") != enquiry)
                failure = QStringLiteral("port %1, transaction %2: error %3, reply %4")
                              .arg(port)
                              .arg(i)
                              .arg(int(bus.LastError()))
                              .arg(QString::fromLatin1(bus.ZelBusLastReceived()));
            else
                ++good;
        }
        bus.setPortOpen(false);
    }
};

} // namespace

class tst_BusThreads : public QObject
{
    Q_OBJECT
private slots:
    // Two latches bring the workers to the same starting point: the first waits until all four
    // have tried to open their ports, the second releases them together, so that their 300
    // transactions overlap.
    void objectsOnTheirOwnThreads()
    {
        constexpr int Threads = 4;
        constexpr int Transactions = 300;
        PortMap map;
        std::latch ready(Threads);
        std::latch go(1);
        std::vector<std::unique_ptr<Worker>> workers;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < Threads; ++i) {
            // A worker holds an atomic and can't be moved, so it is built in place and kept by
            // pointer. Its address then stays valid for the thread while the vector grows. Ports
            // count from 1.
            workers.push_back(
                std::unique_ptr<Worker>(new Worker{i + 1, Transactions, ready, go, map, {}, {}}));
            threads.emplace_back(QThread::create([w = workers.back().get()] { w->run(); }));
            threads.back()->start();
        }
        ready.wait();
        go.count_down();
        // The results are read only after this wait, when no worker writes to them any more.
        for (auto &t : threads)
            QVERIFY(t->wait(60000));
        for (const auto &w : workers) {
            QVERIFY2(w->failure.isEmpty(), qPrintable(w->failure));
            QCOMPARE(w->good.load(), Transactions);
        }
    }
};

QTEST_GUILESS_MAIN(tst_BusThreads)
#include "tst_busthreads.moc"
