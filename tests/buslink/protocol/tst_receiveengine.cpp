// The receive engine on its own, over a socket link to a loopback peer that the test plays, with
// the test as the object it reads for: what a read gives, what LastError shows meanwhile and
// after, and what ends a wait besides its frame (time, a failed link, an abort, the owner gone).

#include "ReplyFrame.h"
#include "TestClock.h"
#include "protocol/ReceiveEngine.h"
#include "transport/SocketLink.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <buslink/enums.h>
#include <memory>

// With this threshold debug and info messages are off by default, while warnings still appear.
Q_LOGGING_CATEGORY(lcBusTransport, "buslink.transport", QtWarningMsg)

using namespace buslink;
using testsupport::replyFrame;

namespace {

// The object the engine reads for, over one socket link.
class Owner final : public ReceiveEngine::Owner
{
public:
    // No port is given to listen, so the system picks a free one. It is passed on as int16_t,
    // where a port above 32767 appears negative: 50000 becomes -15536, with the same 16 bits.
    Owner()
    {
        m_server.listen(QHostAddress::LocalHost);
        m_link.configure({TCP, QStringLiteral("127.0.0.1"), int16_t(m_server.serverPort()), 5000});
        // Whenever the link reports activity the engine takes the input. The handler can be
        // installed before open has set the engine, hence the test for null.
        m_link.setActivityHandler([this] {
            if (m_engine) m_engine->takeInput(false);
        });
    }

    // Stores the engine first so that activity during the connect already reaches it, then takes
    // the server's end of the connection as the peer.
    bool open(ReceiveEngine &engine)
    {
        m_engine = &engine;
        if (!m_link.open()) return false;
        // The connection may already have been accepted during open; waiting then would be for a
        // second one that never comes.
        if (!m_server.hasPendingConnections() && !m_server.waitForNewConnection(5000))
            return false;
        // The socket is also a child of m_server. m_peer is declared after the server and so
        // destroyed before it, which keeps the socket from being deleted twice.
        m_peer.reset(m_server.nextPendingConnection());
        return m_peer != nullptr;
    }
    // Sent by the peer from inside the read's wait, once it runs events.
    void peerSendsLater(const QByteArray &bytes)
    {
        QTimer::singleShot(0, m_peer.get(), [this, bytes] {
            m_peer->write(bytes);
            m_peer->flush();
        });
    }
    void peerGone() { m_peer->abort(); }

    // The engine watches this object to learn whether its owner still exists. Resetting m_life
    // plays the owner's destruction while the real Owner stays available for the test to inspect.
    QObject *lifetime() override { return m_life.get(); }
    Transport *link() const override { return const_cast<SocketLink *>(&m_link); }
    // A link that cannot tell whether it is open counts as closed.
    bool linkOpen() override { return m_link.isOpen().value_or(false); }
    bool portFault() const override { return fault; }
    // Sets the error directly, so a fault shows in error but is not added to the errors list.
    void readFault() override
    {
        fault = true;
        error = er_PORT_FAULT;
    }
    void linkWorks() override { fault = false; }
    void recoverPort() override {}
    void dropHeldInput() override {}
    bool terminating() const override { return false; }
    bool abortRequested() const override { return abort; }
    void setError(erTypes code) override
    {
        error = code;
        errors.append(code);
    }
    void setTransactionTime(int32_t ms) override { transactionTime = ms; }
    QString lineSettings() const override { return QStringLiteral("9600,N,8,1"); }

    std::unique_ptr<QObject> m_life = std::make_unique<QObject>();
    bool fault = false;
    bool abort = false;
    erTypes error = er_NONE;
    QList<erTypes> errors;
    // Starts at -1, a value no read reports, so a test can see whether the time was set at all.
    int32_t transactionTime = -1;

private:
    QObject m_host;
    // Takes m_host as its parent, so m_host has to be declared before it and outlive it.
    SocketLink m_link{&m_host};
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_peer;
    ReceiveEngine *m_engine = nullptr;
};

// A read of plain text up to a CR. The sent text matters only to the echo modes that compare
// against it.
ReceiveEngine::Request masterSlave(ecTypes echo = ec_none, const QByteArray &sent = {})
{
    ReceiveEngine::Request r;
    r.termination = "\r";
    r.zelbus = false;
    r.timeoutMs = 5000;
    r.echo = echo;
    r.sent = sent;
    return r;
}

// A read of an ETX-terminated block with its check character, marked as the reply to an enquiry so
// that it counts against the replies owed.
ReceiveEngine::Request zelbusReply()
{
    ReceiveEngine::Request r;
    r.termination = QByteArray(1, '\x03');
    r.zelbus = true;
    r.timeoutMs = 5000;
    r.reply = true;
    return r;
}

} // namespace

class tst_ReceiveEngine : public QObject
{
    Q_OBJECT
    testsupport::TestClock m_clock;

private Q_SLOTS:
    void init()
    {
        // The socket traffic is real and needs real time to arrive, so waits must not be skipped;
        // timeOut turns skipping on for itself.
        m_clock.skipWaits = false;
        owner = std::make_unique<Owner>();
        engine = std::make_unique<ReceiveEngine>(*owner);
        QVERIFY(owner->open(*engine));
    }
    void cleanup()
    {
        // The engine holds a reference to the owner and therefore goes first.
        engine.reset();
        owner.reset();
    }

    void frames_data();
    void frames();
    void timeOut();
    void linkFails();
    void abortEnds();
    void ownerGone();
    void repliesOwed();

private:
    std::unique_ptr<Owner> owner;
    std::unique_ptr<ReceiveEngine> engine;
};

void tst_ReceiveEngine::frames_data()
{
    QTest::addColumn<QByteArray>("arrives");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("zelbus");
    QTest::addColumn<int>("echo");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("error");

    const QByteArray reply = replyFrame("A1B2");
    QTest::newRow("text up to its termination") << QByteArray("OK\rnext") << 0 << false
                                                << int(ec_none) << QByteArray("OK\r")
                                                << int(er_NONE);
    QTest::newRow("exactly count characters") << QByteArray("\x06rest") << 1 << true
                                              << int(ec_none) << QByteArray("\x06") << int(er_NONE);
    QTest::newRow("a Zelbus reply with its check character")
        << reply << 0 << true << int(ec_none) << reply << int(er_NONE);
    QByteArray bad = reply;
    // XOR with a value other than zero always changes the byte, so the check cannot match by
    // chance.
    bad[bad.size() - 1] = char(bad.back() ^ 0x55);
    QTest::newRow("a Zelbus reply whose check character is wrong")
        << bad << 0 << true << int(ec_none) << QByteArray() << int(er_ZELBUS_BAD_CC);
    // ec_STRIP drops the first terminated text whatever it says, so OK is the frame.
    QTest::newRow("the echo dropped, the answer read") << QByteArray("ECHO\rOK\r") << 0 << false
                                                       << int(ec_STRIP) << QByteArray("OK\r")
                                                       << int(er_NONE);
    // ec_AUTO_STRIP drops the first text only if it equals what was sent, here ECHO and its CR. In
    // the next row OTHER differs, so it is returned as the answer.
    QTest::newRow("what was sent coming back dropped")
        << QByteArray("ECHO\rOK\r") << 0 << false << int(ec_AUTO_STRIP) << QByteArray("OK\r")
        << int(er_NONE);
    QTest::newRow("other text than was sent kept")
        << QByteArray("OTHER\rOK\r") << 0 << false << int(ec_AUTO_STRIP)
        << QByteArray("OTHER\r") << int(er_NONE);
}

// The read blocks until it has an outcome, so the peer's bytes are queued beforehand and go out
// from inside its wait.
void tst_ReceiveEngine::frames()
{
    QFETCH(QByteArray, arrives);
    QFETCH(int, count);
    QFETCH(bool, zelbus);
    QFETCH(int, echo);
    QFETCH(QByteArray, frame);
    QFETCH(int, error);

    ReceiveEngine::Request request =
        zelbus ? zelbusReply() : masterSlave(ecTypes(echo), QByteArray("ECHO\r"));
    // A count other than zero takes over from the termination: one character is read and the rest
    // is left.
    request.count = count;
    owner->peerSendsLater(arrives);
    const ReceiveEngine::Outcome got = engine->read(request);
    QVERIFY(!got.gone);
    QCOMPARE(got.frame, frame);
    QCOMPARE(int(got.error), error);
    // LastError: in progress from the start, nothing wrong while the wait looks, then the outcome.
    QCOMPARE(owner->errors.first(), er_IN_PROGRESS);
    QVERIFY(owner->errors.contains(er_NONE));
    QCOMPARE(int(owner->error), error);
    QVERIFY(owner->transactionTime >= 0);
}

void tst_ReceiveEngine::timeOut()
{
    m_clock.skipWaits = true; // nothing comes: the time runs out without being sat through
    ReceiveEngine::Request request = zelbusReply();
    request.timeoutMs = 700;
    const ReceiveEngine::Outcome got = engine->read(request);
    QCOMPARE(got.error, er_TIMEOUT);
    QVERIFY(got.frame.isEmpty());
    // The reported time is the limit itself.
    QCOMPARE(owner->transactionTime, 700);
    QCOMPARE(owner->error, er_TIMEOUT);
}

void tst_ReceiveEngine::linkFails()
{
    // A wait without a time limit still ends when the link fails under it.
    ReceiveEngine::Request request = masterSlave();
    request.timeoutMs = 0;
    // The peer drops the connection from inside the wait. The engine then reports the failure to
    // its owner through readFault, which is what sets the fault checked below.
    QTimer::singleShot(0, [this] { owner->peerGone(); });
    const ReceiveEngine::Outcome got = engine->read(request);
    QCOMPARE(got.error, er_PORT_FAULT);
    QVERIFY(owner->fault);
}

// The flag is only set and nothing wakes the engine, so this passes only if the wait keeps asking
// abortRequested by itself.
void tst_ReceiveEngine::abortEnds()
{
    ReceiveEngine::Request request = masterSlave();
    request.timeoutMs = 0;
    QTimer::singleShot(0, [this] { owner->abort = true; });
    const ReceiveEngine::Outcome got = engine->read(request);
    QCOMPARE(got.error, er_ABORTED_READING);
}

void tst_ReceiveEngine::ownerGone()
{
    // A handler that destroys the object: the read ends and says so, touching nothing.
    ReceiveEngine::Request request = masterSlave();
    request.timeoutMs = 0;
    QTimer::singleShot(0, [this] { owner->m_life.reset(); });
    const ReceiveEngine::Outcome got = engine->read(request);
    QVERIFY(got.gone);
}

// Each enquiry adds one owed reply and each read marked as a reply settles one: two enquiries and
// one reply leave 1. Discarding the input gives up on the rest and brings the count to 0.
void tst_ReceiveEngine::repliesOwed()
{
    engine->enquirySent();
    engine->enquirySent();
    owner->peerSendsLater(replyFrame("A1"));
    QCOMPARE(engine->read(zelbusReply()).error, er_NONE);
    QCOMPARE(engine->repliesOwed(), 1);
    // An acknowledgement read is no reply to an enquiry.
    ReceiveEngine::Request ack = zelbusReply();
    // With reply false and a count of 1 this is an acknowledgement read, which must leave the
    // count at 1.
    ack.reply = false;
    ack.count = 1;
    owner->peerSendsLater("\x06");
    QCOMPARE(engine->read(ack).frame, QByteArray("\x06"));
    QCOMPARE(engine->repliesOwed(), 1);
    engine->discard();
    QCOMPARE(engine->repliesOwed(), 0);
}

QTEST_GUILESS_MAIN(tst_ReceiveEngine)
#include "tst_receiveengine.moc"
