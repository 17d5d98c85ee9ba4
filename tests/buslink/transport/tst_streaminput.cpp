// The raw stream read on every transport: it hands over what arrived, one character per read and
// in order, whether a receive wait or the object's own input handling has already taken it off
// the device.

#include "PtyPeer.h"
#include "SocketPeer.h"

#include <QTest>
#include <buslink/clsZelbusControl.h>
#include <memory>

using namespace buslink;

namespace {

enum class Kind { Serial, Tcp, Udp };

// The test's end of one link of the bus object.
struct Link
{
    testsupport::PortMap map;
    std::unique_ptr<testsupport::PtyPeer> pty;
    std::unique_ptr<InstrumentPeer> socket;
    clsZelbusControl bus;

    explicit Link(Kind kind)
    {
        if (kind == Kind::Serial) {
            pty = std::make_unique<testsupport::PtyPeer>(map, 1);
        } else {
            socket = std::make_unique<InstrumentPeer>(kind == Kind::Udp ? InstrumentPeer::Udp
                                                                        : InstrumentPeer::Tcp);
            bus.setCommPort(Winsock);
            bus.setSktProtocol(kind == Kind::Udp ? UDP : TCP);
            bus.setRemoteHost(QStringLiteral("127.0.0.1"));
            bus.setRemotePort(socket->remotePort());
        }
        bus.setProtocol(pc_MasterSlave);
        bus.setEchoRemoval(ec_none);
        bus.setPortOpen(true);
    }
    bool ready() { return (pty ? pty->isValid() : socket->isValid()) && bus.PortOpen(); }

    // A line from the object first: the UDP peer answers whoever wrote last, the TCP one only a
    // connection it has taken.
    bool greeted()
    {
        bus.Send("hi");
        if (pty) return pty->waitForBytes(3) == "hi\r";
        return QTest::qWaitFor([this] { return socket->received == "hi\r"; }, 5000);
    }
    void write(const QByteArray &bytes)
    {
        if (pty)
            pty->write(bytes);
        else
            socket->send(bytes);
    }
};

} // namespace

class tst_StreamInput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsWhatArrived_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("serial") << Kind::Serial;
        QTest::newRow("TCP") << Kind::Tcp;
        QTest::newRow("UDP") << Kind::Udp;
    }

    void readsWhatArrived()
    {
        QFETCH(Kind, kind);
        Link link(kind);
        QVERIFY(link.ready());
        QVERIFY(link.greeted());

        // The read's wait takes all that came with the line; the rest stays unread.
        link.write("OK\rAB");
        QCOMPARE(link.bus.Receive(), QByteArray("OK"));
        QCOMPARE(link.bus.LastError(), er_NONE);
        for (const QByteArray &expected : {QByteArray("A"), QByteArray("B"), QByteArray()}) {
            const QVariant got = link.bus.SerialStreamInput();
            QVERIFY(got.isValid());
            QCOMPARE(got.toByteArray(), expected);
        }
        QCOMPARE(link.bus.LastError(), er_NONE);

        // With no read running, what arrives is still there for the stream read, in order,
        // once the object's events have run.
        link.write("CD");
        QByteArray got;
        QVERIFY(QTest::qWaitFor(
            [&] {
                got += link.bus.SerialStreamInput().toByteArray();
                return got.size() >= 2;
            },
            5000));
        QCOMPARE(got, QByteArray("CD"));
        QCOMPARE(link.bus.SerialStreamInput().toByteArray(), QByteArray());
        QCOMPARE(link.bus.LastError(), er_NONE);
    }
};

QTEST_GUILESS_MAIN(tst_StreamInput)
#include "tst_streaminput.moc"
