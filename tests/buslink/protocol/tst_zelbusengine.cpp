// Sending and reading over a pseudo-terminal: blocks on the line, acknowledgements, reply frames,
// time-outs, aborts, master/slave terminations and echo removal.

#include "BlockSplitter.h"
#include "FakeSerialComm.h"
#include "LinkFixture.h"
#include "TestClock.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <netinet/in.h>
#include <sys/socket.h>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace buslink;

namespace {

// Runs fn once the object's wait is running (a zero timer fires inside it).
template <typename Fn> void during(Fn fn, int ms = 0)
{
    QTimer::singleShot(ms, fn);
}

// An instrument that answers every block a fixed time after it came in, on a thread of its own,
// so that its answers arrive on time while the client's thread sleeps or blocks: 01M101 gets
// "a1", any other enquiry "b2x16", a command ACK.
class LateInstrument
{
public:
    LateInstrument(int master, int lateMs) : m_master(master), m_late(lateMs)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~LateInstrument()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    using Clock = std::chrono::steady_clock;
    void run()
    {
        QByteArray in;
        std::deque<std::pair<Clock::time_point, QByteArray>> due;
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            ::poll(&p, 1, 1);
            char buf[256];
            const ssize_t n = (p.revents & POLLIN) ? ::read(m_master, buf, sizeof buf) : 0;
            if (n > 0) in.append(buf, n);
            for (qsizetype end; (end = testsupport::blockEnd(in)) > 0; in.remove(0, end)) {
                const QByteArray block = in.left(end);
                const bool isCommand = block.size() >= 2 && block[block.size() - 2] == '\x03';
                const QByteArray answer = isCommand                  ? Ack
                                          : block.contains("01M101") ? replyFrame("a1")
                                                                     : replyFrame("b2x16");
                due.emplace_back(Clock::now() + std::chrono::milliseconds(m_late), answer);
            }
            while (!due.empty() && due.front().first <= Clock::now()) {
                (void)!::write(m_master, due.front().second.constData(),
                               size_t(due.front().second.size()));
                due.pop_front();
            }
        }
    }

    int m_master;
    int m_late;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

class tst_ZelbusEngine : public QObject
{
    Q_OBJECT
    // The object's fixed pauses (after an open, around a close) cost no time here; the tests of
    // the late-reply guard, which is such a pause, have theirs.
    testsupport::TestClock m_clock;

private Q_SLOTS:
    void init()
    {
        m_clock.skipPauses = true;
        m_clock.skipWaits = false;
    }
    void blocksOnTheLine_data();
    void blocksOnTheLine();
    void sndTermUnderZelbus();
    void sndTermUnderMasterSlave();
    void sendRefusedDuringRead();
    void sendOnClosedLink();
    void synchronousAcknowledgement_data();
    void synchronousAcknowledgement();
    void goodFrame();
    void badCheckCharacter();
    void timeoutThenNextRead();
    void timeoutZeroEndedByAbort();
    void checkCharacterNeverComes();
    void otherProtocolValue();
    void portFaultReinitialisesInstead();
    void echoedEnquirySpoilsCheck();
    void masterSlave_data();
    void masterSlave();
    void rcvTermUnderZelbusChangesNothing();
    void countOneReadLeavesTheRest();
    void receiveAfterCommandWaitsForFrame();
    void emptyContent();
    void badTimeoutsRefused_data();
    void badTimeoutsRefused();
    void largeTimeoutHonoured();
    void badTimeoutPropertyRefusesCommand();
    void nestedWaitKeepsItsOwnLimit_data();
    void nestedWaitKeepsItsOwnLimit();
    void destructionEndsTheWait();
    void writerOverrunsTheRing();
    void overTheSocket();
    void callsQueuedBeforeTheReadRunFirst();
    void callsInsideTheWaitSeeNoError_data();
    void callsInsideTheWaitSeeNoError();
    void abortQueuedWithTheFrameAlreadyThere();
    void lateReplyAnswersNoLaterEnquiry_data();
    void lateReplyAnswersNoLaterEnquiry();
    void enquiriesSentAheadKeepTheirReplies();
    void replyLateForItsTimeOut_data();
    void replyLateForItsTimeOut();
};

void tst_ZelbusEngine::blocksOnTheLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("enquiry 01M101")
        << QByteArray("01M101") << int(zb_ENQUIRY) << QByteArray::fromHex("0430314D3130310579");
    QTest::newRow("command 01M103")
        << QByteArray("01M103") << int(zb_COMMAND) << QByteArray::fromHex("0430314D313033037D");
    QTest::newRow("command 01Z000f7303") << QByteArray("01Z000f7303") << int(zb_COMMAND)
                                         << QByteArray("\x04"
                                                       "01Z000f7303\x03\x09");
    QTest::newRow("enquiry 01M100") << QByteArray("01M100") << int(zb_ENQUIRY)
                                    << QByteArray("\x04"
                                                  "01M100\x05\x78");
}

void tst_ZelbusEngine::blocksOnTheLine()
{
    QFETCH(QByteArray, text);
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);
    LinkFixture f;
    QVERIFY(f.ready());
    f.instrument.answer(
        [](const QByteArray &b) { return b.at(b.size() - 2) == '\x03' ? Ack : QByteArray(); });
    f.bus.Send(text, zbTypes(type));
    QCOMPARE(f.bus.LastError(), er_NONE);
    QCOMPARE(f.bus.ZelBusLastSent(), bytes);
    QTRY_COMPARE(f.instrument.blocks.size(), 1);
    QCOMPARE(f.instrument.blocks.first(), bytes);
}

void tst_ZelbusEngine::sndTermUnderZelbus()
{
    LinkFixture f;
    QVERIFY(f.ready());
    f.bus.Send("01M101", zb_ENQUIRY, QVariant(QByteArray("X")));
    QCOMPARE(f.bus.ZelBusLastSent(), QByteArray::fromHex("0430314D3130310579"));
    QCOMPARE(f.peer.waitForBytes(9), QByteArray::fromHex("0430314D3130310579"));
    QCOMPARE(f.bus.TxTermination(), QByteArray("\r"));
}

void tst_ZelbusEngine::sndTermUnderMasterSlave()
{
    LinkFixture f;
    QVERIFY(f.ready());
    f.bus.setProtocol(pc_MasterSlave);
    const QByteArray lastSent = f.bus.ZelBusLastSent();
    f.bus.Send("<");
    QCOMPARE(f.peer.waitForBytes(2), QByteArray("<\r"));
    f.bus.Send("<", zb_COMMAND, QVariant(QByteArray("\r\n")));
    QCOMPARE(f.peer.waitForBytes(3), QByteArray("<\r\n"));
    f.bus.Send("v", zb_COMMAND, QVariant(7));
    QCOMPARE(f.peer.waitForBytes(2), QByteArray("v7"));
    QCOMPARE(f.bus.TxTermination(), QByteArray("\r"));
    QCOMPARE(f.bus.ZelBusLastSent(), lastSent);
    QCOMPARE(f.bus.LastError(), er_NONE);
}

void tst_ZelbusEngine::sendRefusedDuringRead()
{
    LinkFixture f;
    QVERIFY(f.ready());
    erTypes inside = er_NONE;
    bool progress = false;
    during([&] {
        progress = f.bus.ReceiveInProgress();
        f.bus.Send("01M101", zb_ENQUIRY);
        inside = f.bus.LastError();
        f.bus.AbortRead();
    });
    QCOMPARE(f.bus.Receive(std::nullopt, std::nullopt, QVariant(0)), QByteArray());
    QVERIFY(progress);
    QCOMPARE(inside, er_IN_PROGRESS);
    QCOMPARE(f.bus.LastError(), er_ABORTED_READING);
    QVERIFY(!f.bus.ReceiveInProgress());
    QCOMPARE(f.bus.ZelBusLastSent(), QByteArray());
    QCOMPARE(f.peer.readAll(), QByteArray());
}

void tst_ZelbusEngine::sendOnClosedLink()
{
    LinkFixture f;
    QVERIFY(f.ready());
    // Before any response there is no list at all.
    QVERIFY(!f.bus.ZelbusLabels().isValid());
    QVERIFY(!f.bus.ZelbusValues().isValid());
    f.bus.setPortOpen(false);
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.LastError(), er_PORT_NOT_OPEN);
    QCOMPARE(f.bus.ZelbusLabels(), emptiedList());
    QCOMPARE(f.bus.ZelbusValues(), emptiedList());
    QCOMPARE(f.bus.Receive(), QByteArray());
    QCOMPARE(f.bus.LastError(), er_PORT_NOT_OPEN);
}

void tst_ZelbusEngine::synchronousAcknowledgement_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("error");
    QTest::newRow("ACK") << Ack << int(er_NONE);
    QTest::newRow("NAK") << Nak << int(er_ZELBUS_NAK);
    QTest::newRow("silence") << QByteArray() << int(er_TIMEOUT);
    QTest::newRow("stray character") << QByteArray("x") << int(er_TIMEOUT);
}

void tst_ZelbusEngine::synchronousAcknowledgement()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, error);
    LinkFixture f;
    QVERIFY(f.ready());
    f.bus.setTimeout(150);
    f.instrument.answerAll(reply + "rest");
    if (reply.isEmpty()) f.instrument.answer({});
    m_clock.skipWaits = reply.isEmpty(); // nothing comes: its time can run out at once
    f.bus.Send("01M103");
    m_clock.skipWaits = false;
    QCOMPARE(int(f.bus.LastError()), error);
    QVERIFY(!f.bus.ReceiveInProgress());
    QCOMPARE(f.bus.ZelBusLastReceived(), QByteArray());
    if (reply.isEmpty()) QCOMPARE(f.bus.LastTransactionTime(), 150);
    // One character was taken; what followed it is still there for the next read.
    if (!reply.isEmpty()) {
        f.bus.setProtocol(pc_MasterSlave);
        QCOMPARE(f.bus.Receive(ec_none, QVariant(QByteArray("t")), 500), QByteArray("rest"));
    }
}

void tst_ZelbusEngine::goodFrame()
{
    LinkFixture f;
    QVERIFY(f.ready());
    f.instrument.answerAll(QByteArray::fromHex("61310353"));
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.Receive(), QByteArray("a1"));
    QCOMPARE(f.bus.LastError(), er_NONE);
    QCOMPARE(f.bus.ZelBusLastReceived(), QByteArray::fromHex("61310353"));
    QCOMPARE(f.bus.GetZelbusItem("a"), QByteArray("1"));
    QCOMPARE(f.bus.ZelbusLabels(), itemList({"", "a"}));
    QCOMPARE(f.bus.ZelbusValues(), itemList({"", "1"}));
    QVERIFY(f.bus.LastTransactionTime() >= 0);
    QVERIFY(f.bus.LastTransactionTime() < f.bus.Timeout());
    QVERIFY(!f.bus.ReceiveInProgress());
}

void tst_ZelbusEngine::badCheckCharacter()
{
    LinkFixture f;
    QVERIFY(f.ready());
    f.instrument.answerAll(QByteArray::fromHex("61310354"));
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.Receive(), QByteArray());
    QCOMPARE(f.bus.LastError(), er_ZELBUS_BAD_CC);
    QCOMPARE(f.bus.ZelBusLastReceived(), QByteArray());
    QCOMPARE(f.bus.ZelbusValues(), emptiedList());
    QCOMPARE(f.bus.GetZelbusItem("a"), QByteArray());
    // Characters that arrive later start a fresh frame.
    f.peer.write(replyFrame("b2"));
    QCOMPARE(f.bus.Receive(), QByteArray("b2"));
    QCOMPARE(f.bus.LastError(), er_NONE);
}

void tst_ZelbusEngine::timeoutThenNextRead()
{
    LinkFixture f;
    QVERIFY(f.ready());
    f.bus.Send("01M101", zb_ENQUIRY);
    m_clock.skipWaits = true;
    QCOMPARE(f.bus.Receive(std::nullopt, std::nullopt, QVariant(100)), QByteArray());
    m_clock.skipWaits = false;
    QCOMPARE(f.bus.LastError(), er_TIMEOUT);
    QCOMPARE(f.bus.LastTransactionTime(), 100);
    QCOMPARE(f.bus.Timeout(), 1000);
    QCOMPARE(f.bus.ZelbusValues(), emptiedList());
    // The next read starts with its own limit: a reply that comes 30 ms in is still taken.
    during([&] { f.peer.write(replyFrame("c3")); }, 30);
    QCOMPARE(f.bus.Receive(std::nullopt, std::nullopt, QVariant(2000)), QByteArray("c3"));
    QCOMPARE(f.bus.LastError(), er_NONE);
}

void tst_ZelbusEngine::timeoutZeroEndedByAbort()
{
    LinkFixture f;
    QVERIFY(f.ready());
    f.peer.write(replyFrame("a1"));
    QCOMPARE(f.bus.Receive(), QByteArray("a1"));
    const int32_t lastFrameTime = f.bus.LastTransactionTime();
    f.bus.setTimeout(0);
    during([&] { f.bus.AbortRead(); }, 50);
    QCOMPARE(f.bus.Receive(), QByteArray());
    QCOMPARE(f.bus.LastError(), er_ABORTED_READING);
    QCOMPARE(f.bus.ZelbusValues(), emptiedList());
    QCOMPARE(f.bus.LastTransactionTime(), lastFrameTime);
    QVERIFY(!f.bus.ReceiveInProgress());
}

void tst_ZelbusEngine::checkCharacterNeverComes()
{
    // The ETX came, its check character did not: a time-out, and the partial frame is dropped.
    LinkFixture f;
    QVERIFY(f.ready());
    f.peer.write("a1\x03");
    m_clock.skipWaits = true;
    QCOMPARE(f.bus.Receive(std::nullopt, std::nullopt, QVariant(100)), QByteArray());
    m_clock.skipWaits = false;
    QCOMPARE(f.bus.LastError(), er_TIMEOUT);
    QVERIFY(f.bus.LastTransactionTime() < 100);
    QCOMPARE(f.bus.ZelBusLastReceived(), QByteArray());
    f.peer.write(replyFrame("b2"));
    QCOMPARE(f.bus.Receive(), QByteArray("b2"));
    QCOMPARE(f.bus.LastError(), er_NONE);
}

void tst_ZelbusEngine::otherProtocolValue()
{
    LinkFixture f;
    QVERIFY(f.ready());
    f.bus.setProtocol(pcTypes(7));
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.LastError(), er_NONE);
    QCOMPARE(f.bus.Receive(), QByteArray());
    QCOMPARE(f.bus.LastError(), er_IN_PROGRESS);
    QVERIFY(!f.bus.ReceiveInProgress());
    f.bus.setProtocol(pc_Zelbus);
    f.bus.Send("01M101", zbTypes(9));
    QCOMPARE(f.bus.LastError(), er_NONE);
    QCOMPARE(f.peer.readAll(), QByteArray());
}

void tst_ZelbusEngine::portFaultReinitialisesInstead()
{
    // The device went away: the port closed itself, and Send and Receive find it closed.
    LinkFixture f;
    QVERIFY(f.ready());
    f.peer.hangUp();
    QTRY_VERIFY(!f.bus.SerialStreamOpen());
    QCOMPARE(f.bus.Receive(), QByteArray());
    QCOMPARE(f.bus.LastError(), er_PORT_NOT_OPEN);
    QVERIFY(!f.bus.ReceiveInProgress());
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.LastError(), er_PORT_NOT_OPEN);
}

void tst_ZelbusEngine::echoedEnquirySpoilsCheck()
{
    LinkFixture f;
    QVERIFY(f.ready());
    f.instrument.answer([](const QByteArray &b) { return b + replyFrame("a1"); });
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.Receive(ec_STRIP), QByteArray());
    QCOMPARE(f.bus.LastError(), er_ZELBUS_BAD_CC);
}

void tst_ZelbusEngine::masterSlave_data()
{
    QTest::addColumn<int>("echo");
    QTest::addColumn<QByteArray>("term");
    QTest::addColumn<QByteArray>("sent"); // sent first, when not empty
    QTest::addColumn<QByteArray>("arrives");
    QTest::addColumn<QByteArrayList>("reads"); // successive Receive results
    QTest::addColumn<int>("lastError");

    const QByteArray cr("\r");
    QTest::newRow("none: OK") << int(ec_none) << cr << QByteArray() << QByteArray("OK\r")
                              << QByteArrayList{"OK"} << int(er_NONE);
    QTest::newRow("auto: echo removed")
        << int(ec_AUTO_STRIP) << cr << QByteArray("<") << QByteArray("<\rFlash Loader\r")
        << QByteArrayList{"Flash Loader"} << int(er_NONE);
    QTest::newRow("auto: no echo")
        << int(ec_AUTO_STRIP) << cr << QByteArray("<") << QByteArray("Flash Loader\r")
        << QByteArrayList{"Flash Loader"} << int(er_NONE);
    QTest::newRow("strip: first frame dropped")
        << int(ec_STRIP) << cr << QByteArray() << QByteArray("A\rB\r") << QByteArrayList{"B"}
        << int(er_NONE);
    QTest::newRow("none: echo kept")
        << int(ec_none) << cr << QByteArray("<") << QByteArray("<\rX\r") << QByteArrayList{"<", "X"}
        << int(er_NONE);
    // A mode that is none of the three removes nothing.
    QTest::newRow("other mode: echo kept")
        << -5 << cr << QByteArray("<") << QByteArray("<\rX\r") << QByteArrayList{"<", "X"}
        << int(er_NONE);
    QTest::newRow("CR LF") << int(ec_none) << QByteArray("\r\n") << QByteArray()
                           << QByteArray("OK\r\nNEXT\r\n") << QByteArrayList{"OK", "NEXT"}
                           << int(er_NONE);
    QTest::newRow("CR without LF ends nothing")
        << int(ec_none) << QByteArray("\r\n") << QByteArray() << QByteArray("OK\r")
        << QByteArrayList{""} << int(er_TIMEOUT);
    QTest::newRow("empty termination")
        << int(ec_none) << QByteArray() << QByteArray() << QByteArray("ab\n")
        << QByteArrayList{"a", "b", ""} << int(er_NONE);
    QTest::newRow("mask characters removed")
        << int(ec_none) << cr << QByteArray() << QByteArray("\x01O\tK\r") << QByteArrayList{"OK"}
        << int(er_NONE);
}

void tst_ZelbusEngine::masterSlave()
{
    QFETCH(int, echo);
    QFETCH(QByteArray, term);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, arrives);
    QFETCH(QByteArrayList, reads);
    QFETCH(int, lastError);
    LinkFixture f;
    QVERIFY(f.ready());
    f.bus.setProtocol(pc_MasterSlave);
    f.bus.setEchoRemoval(ecTypes(echo));
    f.bus.setRxTermination(term);
    f.bus.setTimeout(200);
    if (!sent.isEmpty()) {
        f.bus.Send(sent);
        QCOMPARE(f.peer.waitForBytes(sent.size() + 1), sent + "\r");
    }
    f.peer.write(arrives);
    for (const QByteArray &expected : reads)
        QCOMPARE(f.bus.Receive(), expected);
    QCOMPARE(int(f.bus.LastError()), lastError);
}

void tst_ZelbusEngine::rcvTermUnderZelbusChangesNothing()
{
    LinkFixture f;
    QVERIFY(f.ready());
    f.peer.write(replyFrame("a\r1"));
    QCOMPARE(f.bus.Receive(std::nullopt, QVariant(QByteArray("\r"))), QByteArray("a\r1"));
    QCOMPARE(f.bus.RxTermination(), QByteArray("\x03"));
    f.bus.setProtocol(pc_MasterSlave);
    QCOMPARE(f.bus.RxTermination(), QByteArray("\r"));
}

void tst_ZelbusEngine::countOneReadLeavesTheRest()
{
    LinkFixture f;
    QVERIFY(f.ready());
    f.instrument.answerAll(Ack + replyFrame("a1"));
    f.bus.Send("01M103");
    QCOMPARE(f.bus.LastError(), er_NONE);
    QCOMPARE(f.bus.Receive(), QByteArray("a1"));
    QCOMPARE(f.bus.LastError(), er_NONE);
}

void tst_ZelbusEngine::receiveAfterCommandWaitsForFrame()
{
    // Only the acknowledgement read takes single characters: an ACK still waiting in the ring
    // becomes part of the next frame and spoils its check.
    LinkFixture f;
    QVERIFY(f.ready());
    f.peer.write(Ack + replyFrame("a1"));
    QCOMPARE(f.bus.Receive(), QByteArray());
    QCOMPARE(f.bus.LastError(), er_ZELBUS_BAD_CC);
}

void tst_ZelbusEngine::emptyContent()
{
    LinkFixture f;
    QVERIFY(f.ready());
    f.peer.write(replyFrame(""));
    QCOMPARE(f.bus.Receive(), QByteArray());
    QCOMPARE(f.bus.LastError(), er_NONE);
    QCOMPARE(f.bus.ZelbusLabels(), QVariant(QVariantList()));
    QCOMPARE(f.bus.ZelbusValues(), QVariant(QVariantList()));
}

void tst_ZelbusEngine::badTimeoutsRefused_data()
{
    QTest::addColumn<std::optional<QVariant>>("withEcho");
    QTest::addColumn<std::optional<QVariant>>("tout");
    QTest::newRow("negative Tout") << std::optional<QVariant>() << std::optional(QVariant(-1));
    QTest::newRow("Tout not a number")
        << std::optional<QVariant>() << std::optional(QVariant(QStringLiteral("later")));
    QTest::newRow("WithEcho not a number")
        << std::optional(QVariant(QStringLiteral("strip"))) << std::optional<QVariant>();
}

void tst_ZelbusEngine::badTimeoutsRefused()
{
    QFETCH(std::optional<QVariant>, withEcho);
    QFETCH(std::optional<QVariant>, tout);
    LinkFixture f;
    QVERIFY(f.ready());
    f.peer.write(replyFrame("a1"));
    // Refused at once: nothing is read, the unread reply and the properties stay as they were.
    QCOMPARE(f.bus.Receive(withEcho, std::nullopt, tout), QByteArray());
    QCOMPARE(f.bus.LastError(), er_PORT_SETTINGS_INVALID);
    QVERIFY(!f.bus.ReceiveInProgress());
    QCOMPARE(f.bus.Timeout(), 1000);
    QCOMPARE(f.bus.EchoRemoval(), ec_AUTO_STRIP);
    QCOMPARE(f.bus.Receive(), QByteArray("a1"));
    QCOMPARE(f.bus.LastError(), er_NONE);
}

void tst_ZelbusEngine::largeTimeoutHonoured()
{
    LinkFixture f;
    QVERIFY(f.ready());
    during([&] { f.peer.write(replyFrame("a1")); }, 30);
    QCOMPARE(f.bus.Receive(std::nullopt, std::nullopt, QVariant(70000)), QByteArray("a1"));
    QCOMPARE(f.bus.LastError(), er_NONE);
    QVERIFY(f.bus.LastTransactionTime() < 70000);
}

void tst_ZelbusEngine::badTimeoutPropertyRefusesCommand()
{
    LinkFixture f;
    QVERIFY(f.ready());
    // The put is kept as it is; every read that does not bring its own Tout is refused.
    f.bus.setTimeout(-5);
    QCOMPARE(f.bus.Timeout(), -5);
    f.bus.Send("01M103");
    QCOMPARE(f.bus.LastError(), er_PORT_SETTINGS_INVALID);
    QCOMPARE(f.bus.Receive(), QByteArray());
    QCOMPARE(f.bus.LastError(), er_PORT_SETTINGS_INVALID);
    // Nothing went out.
    QCOMPARE(f.peer.readAll(), QByteArray());

    // An enquiry goes out; its background read is refused and says so in its event.
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.LastError(), er_NONE);
    std::optional<erTypes> reported;
    connect(&f.bus, &clsZelbusControl::OnReceive, this,
            [&](const QByteArray &, erTypes &error) { reported = error; });
    f.bus.ReceiveAsEvent();
    QTRY_VERIFY(reported);
    QCOMPARE(*reported, er_PORT_SETTINGS_INVALID);
    QVERIFY(!f.bus.ReceiveInProgress());

    // With a sound time-out the object works on.
    f.bus.setTimeout(1000);
    f.instrument.answerAll(Ack);
    f.bus.Send("01M103");
    QCOMPARE(f.bus.LastError(), er_NONE);
}

void tst_ZelbusEngine::nestedWaitKeepsItsOwnLimit_data()
{
    QTest::addColumn<bool>("replyFollows");
    QTest::newRow("frame after the ACK") << true;
    QTest::newRow("nothing after the ACK") << false;
}

void tst_ZelbusEngine::nestedWaitKeepsItsOwnLimit()
{
    // A deferred acknowledgement read (count 1) starts and ends inside a running Receive. The
    // outer read still reads to the end of a frame and still ends at its own limit.
    QFETCH(bool, replyFollows);
    LinkFixture f;
    QVERIFY(f.ready());
    QByteArray ackData;
    erTypes ackError = er_TIMEOUT;
    QObject::connect(&f.bus, &clsZelbusControl::OnZelbusCmdAckNak,
                     [&](const QByteArray &data, erTypes &error) {
                         ackData = data;
                         ackError = error;
                     });
    f.instrument.answer([&](const QByteArray &) {
        if (replyFollows) during([&] { f.peer.write(replyFrame("a1")); }, 30);
        return Ack;
    });
    f.bus.Send("01M103", zb_COMMAND, std::nullopt, true);
    QVERIFY(f.bus.ReceiveInProgress());
    const QByteArray got = f.bus.Receive(std::nullopt, std::nullopt, QVariant(200));
    QCOMPARE(ackData, Ack);
    QCOMPARE(ackError, er_NONE);
    if (replyFollows) {
        QCOMPARE(got, QByteArray("a1"));
        QCOMPARE(f.bus.LastError(), er_NONE);
    } else {
        QCOMPARE(got, QByteArray());
        QCOMPARE(f.bus.LastError(), er_TIMEOUT);
        QCOMPARE(f.bus.LastTransactionTime(), 200);
    }
}

void tst_ZelbusEngine::destructionEndsTheWait()
{
    testsupport::PortMap map;
    testsupport::PtyPeer peer(map, 1);
    QPointer<clsZelbusControl> bus = new clsZelbusControl;
    bus->setPortOpen(true);
    QVERIFY(bus->PortOpen());
    bus->setTimeout(0);
    during([&] { delete bus.data(); }, 20);
    const QByteArray got = bus->Receive();
    QVERIFY(bus.isNull());
    QCOMPARE(got, QByteArray());
}

void tst_ZelbusEngine::writerOverrunsTheRing()
{
    // 1500 characters and a termination arrive before the reader takes any: the read gets the
    // newest 1023, in order, and nothing else is left.
    LinkFixture f;
    QVERIFY(f.ready());
    f.bus.setProtocol(pc_MasterSlave);
    f.bus.setEchoRemoval(ec_none);
    QByteArray line;
    for (int i = 0; i < 1500; ++i)
        line.append(char('A' + i % 26));
    f.peer.write(line + "\r");
    QCOMPARE(f.bus.Receive(), line.right(1022));
    QCOMPARE(f.bus.LastError(), er_NONE);
    QCOMPARE(f.bus.Receive(std::nullopt, std::nullopt, QVariant(50)), QByteArray());
    QCOMPARE(f.bus.LastError(), er_TIMEOUT);
}

void tst_ZelbusEngine::overTheSocket()
{
    // The socket raises no event for arriving data: the wait itself takes it, character by
    // character, a frame split over several segments included.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    clsZelbusControl bus;
    bus.setCommPort(Winsock);
    bus.setRemoteHost(QStringLiteral("127.0.0.1"));
    bus.setRemotePort(int16_t(server.serverPort()));
    bus.setPortOpen(true);
    QVERIFY(bus.PortOpen());
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(bus.LastError(), er_NONE);
    QTRY_COMPARE(peer->bytesAvailable(), 9);
    QCOMPARE(peer->readAll(), QByteArray::fromHex("0430314D3130310579"));
    const QByteArray reply = replyFrame("a1b\"2x16\"");
    peer->write(reply.left(3));
    peer->flush();
    during(
        [&] {
            peer->write(reply.mid(3));
            peer->flush();
        },
        20);
    QCOMPARE(bus.Receive(), QByteArray("a1b\"2x16\""));
    QCOMPARE(bus.LastError(), er_NONE);
    QCOMPARE(bus.GetZelbusItem("a"), QByteArray("1"));

    // A synchronous command takes its acknowledgement from the socket too.
    QObject::connect(peer.get(), &QTcpSocket::readyRead, [&] {
        peer->readAll();
        peer->write(Ack);
    });
    bus.Send("01M103");
    QCOMPARE(bus.LastError(), er_NONE);
}

void tst_ZelbusEngine::callsQueuedBeforeTheReadRunFirst()
{
    // Every cycle of the wait runs what is pending before it looks at the ring, so a call queued
    // before the read finds the read running.
    LinkFixture f;
    QVERIFY(f.ready());
    f.instrument.answerAll(replyFrame("a1"));
    erTypes seen = er_NONE;
    bool running = false;
    QTimer::singleShot(0, [&] {
        seen = f.bus.LastError();
        running = f.bus.ReceiveInProgress();
    });
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.Receive(), QByteArray("a1"));
    QCOMPARE(seen, er_IN_PROGRESS);
    QVERIFY(running);
}

void tst_ZelbusEngine::callsInsideTheWaitSeeNoError_data()
{
    QTest::addColumn<pcTypes>("protocol");
    QTest::addColumn<ecTypes>("echo");
    QTest::addColumn<QByteArray>("before"); // on the line before the read starts
    QTest::newRow("Zelbus, nothing on the line") << pc_Zelbus << ec_none << QByteArray();
    QTest::newRow("master/slave, nothing on the line") << pc_MasterSlave << ec_none << QByteArray();
    // The echo is taken by a first wait; the call runs inside the second one.
    QTest::newRow("master/slave, after the echo") << pc_MasterSlave << ec_STRIP << QByteArray("x\r");
}

void tst_ZelbusEngine::callsInsideTheWaitSeeNoError()
{
    // A handler that runs while the read waits for its frame (here 80 ms in) finds the state
    // that a look at the empty line leaves, not that of a read still starting.
    QFETCH(pcTypes, protocol);
    QFETCH(ecTypes, echo);
    QFETCH(QByteArray, before);
    LinkFixture f;
    QVERIFY(f.ready());
    f.bus.setProtocol(protocol);
    f.bus.setEchoRemoval(echo);
    if (!before.isEmpty()) f.peer.write(before);
    erTypes seen = er_IN_PROGRESS;
    bool running = false;
    during(
        [&] {
            seen = f.bus.LastError();
            running = f.bus.ReceiveInProgress();
            f.bus.AbortRead();
        },
        80);
    // No time limit: only the handler's abort ends the read.
    QCOMPARE(f.bus.Receive(std::nullopt, std::nullopt, QVariant(0)), QByteArray());
    QVERIFY(running);
    QCOMPARE(seen, er_NONE);
    QCOMPARE(f.bus.LastError(), er_ABORTED_READING);
}

void tst_ZelbusEngine::abortQueuedWithTheFrameAlreadyThere()
{
    // The reply is in the ring before the read starts; an abort queued before it still counts.
    testsupport::PortMap map;
    map.add(1, QStringLiteral("/dev/null"));
    testsupport::FakeSerialComm::Install fakes;
    clsZelbusControl bus;
    bus.setPortOpen(true);
    testsupport::FakeSerialComm::current()->receive(replyFrame("a1"));
    QTimer::singleShot(0, &bus, &clsZelbusControl::AbortRead);
    bus.Receive();
    QCOMPARE(bus.LastError(), er_ABORTED_READING);
}

void tst_ZelbusEngine::lateReplyAnswersNoLaterEnquiry_data()
{
    QTest::addColumn<int>("goodBefore");
    QTest::addColumn<bool>("lateCommand");
    // Whether events run before the next enquiry (the late answer is taken in from the device)
    // or not (it is still in the device when the enquiry goes out).
    QTest::addColumn<bool>("eventsBetween");
    QTest::newRow("first enquiry answered late") << 0 << false << true;
    QTest::newRow("late after exchanges read to their end") << 2 << false << true;
    QTest::newRow("late acknowledgement after an exchange") << 1 << true << true;
    QTest::newRow("late reply still in the device") << 2 << false << false;
    QTest::newRow("late acknowledgement still in the device") << 1 << true << false;
}

void tst_ZelbusEngine::lateReplyAnswersNoLaterEnquiry()
{
    // An instrument that answers one block after its time-out: that answer answers nothing, and
    // every later enquiry gets its own reply, also when the exchanges before left nothing unread.
    QFETCH(int, goodBefore);
    QFETCH(bool, lateCommand);
    QFETCH(bool, eventsBetween);
    LinkFixture f;
    QVERIFY(f.ready());
    const testsupport::RealPauses guardTakesItsTime(m_clock);
    int n = 0;
    QByteArray late;
    f.instrument.answer([&](const QByteArray &) {
        const QByteArray r = replyFrame("a" + QByteArray::number(++n));
        if (n != goodBefore + 1) return r;
        late = lateCommand ? QByteArray("\x06") : r;
        return QByteArray();
    });
    for (int i = 1; i <= goodBefore; ++i) {
        f.bus.Send("01M101", zb_ENQUIRY);
        QCOMPARE(f.bus.Receive(), "a" + QByteArray::number(i));
    }
    f.bus.setTimeout(100);
    f.bus.Send(lateCommand ? "01K01" : "01M101", lateCommand ? zb_COMMAND : zb_ENQUIRY);
    if (!lateCommand) QCOMPARE(f.bus.Receive(), QByteArray());
    QCOMPARE(f.bus.LastError(), er_TIMEOUT);
    QVERIFY(!late.isEmpty());
    f.peer.write(late);
    if (eventsBetween) QVERIFY(runQueued());
    f.bus.setTimeout(1000);
    for (int i = goodBefore + 2; i <= goodBefore + 4; ++i) {
        f.bus.Send("01M101", zb_ENQUIRY);
        QCOMPARE(f.bus.Receive(), "a" + QByteArray::number(i));
        QCOMPARE(f.bus.LastError(), er_NONE);
    }
}

void tst_ZelbusEngine::enquiriesSentAheadKeepTheirReplies()
{
    // Enquiries sent before their replies are read: each read takes the next reply in turn.
    LinkFixture f;
    QVERIFY(f.ready());
    int n = 0;
    f.instrument.answer(
        [&](const QByteArray &) { return replyFrame("a" + QByteArray::number(++n)); });
    f.bus.Send("01M101", zb_ENQUIRY);
    QTRY_COMPARE(n, 1); // the first reply is on its way before the second enquiry goes out
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.Receive(), QByteArray("a1"));
    QCOMPARE(f.bus.Receive(), QByteArray("a2"));
    QCOMPARE(f.bus.LastError(), er_NONE);
    // Master/slave text that arrived before a send is still read after it.
    f.bus.setProtocol(pc_MasterSlave);
    f.bus.setEchoRemoval(ec_none);
    f.instrument.answer({});
    f.peer.write("early\r");
    f.bus.Send("next");
    QCOMPARE(f.bus.Receive(), QByteArray("early"));
}

void tst_ZelbusEngine::replyLateForItsTimeOut_data()
{
    QTest::addColumn<int>("afterTimeOut");
    QTest::addColumn<bool>("command");
    QTest::addColumn<bool>("overSocket");
    QTest::newRow("2 ms after, then an enquiry") << 2 << false << false;
    QTest::newRow("40 ms after, then an enquiry") << 40 << false << false;
    QTest::newRow("2 ms after, then a command") << 2 << true << false;
    QTest::newRow("40 ms after, then a command") << 40 << true << false;
    QTest::newRow("40 ms after, then an enquiry, over the socket") << 40 << false << true;
}

void tst_ZelbusEngine::replyLateForItsTimeOut()
{
    // The reply to an enquiry whose read gave up arrives just after the next block left, within
    // the guard (at 9600 baud 87 ms after the time-out): it answers neither that block nor any
    // other, and the next block gets its own answer.
    QFETCH(int, afterTimeOut);
    QFETCH(bool, command);
    QFETCH(bool, overSocket);
    constexpr int Tout = 100;
    LinkFixture f;
    QVERIFY(f.ready());
    const testsupport::RealPauses guardTakesItsTime(m_clock);
    f.peer.setReading(false); // the instrument below reads the line
    int line = f.peer.masterFd();
    int listener = -1;
    if (overSocket) {
        // A plain socket, so that nothing on the test's thread reads what the instrument gets.
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0);
        QVERIFY(::listen(listener, 1) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&at), &size) == 0);
        f.bus.setRemoteHost(QStringLiteral("127.0.0.1"));
        f.bus.setRemotePort(int16_t(ntohs(at.sin_port)));
        f.bus.setCommPort(Winsock);
        f.bus.setPortOpen(true);
        QVERIFY(f.bus.PortOpen());
        pollfd p{listener, POLLIN, 0};
        QVERIFY(::poll(&p, 1, 5000) == 1);
        line = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        QVERIFY(line >= 0);
    }
    std::optional<LateInstrument> instrument(std::in_place, line, Tout + afterTimeOut);
    f.bus.setTimeout(1000);

    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.Receive(std::nullopt, std::nullopt, Tout), QByteArray());
    QCOMPARE(f.bus.LastError(), er_TIMEOUT);
    if (command) {
        f.bus.Send("01M107", zb_COMMAND);
        QCOMPARE(f.bus.LastError(), er_NONE);
    } else {
        f.bus.Send("01M100", zb_ENQUIRY);
        QCOMPARE(f.bus.Receive(), QByteArray("b2x16"));
        QCOMPARE(f.bus.LastError(), er_NONE);
    }
    // And the exchange after that is as usual.
    f.bus.Send("01M101", zb_ENQUIRY);
    QCOMPARE(f.bus.Receive(), QByteArray("a1"));
    QCOMPARE(f.bus.LastError(), er_NONE);
    instrument.reset();
    if (overSocket) {
        ::close(line);
        ::close(listener);
    }
}

QTEST_GUILESS_MAIN(tst_ZelbusEngine)
#include "tst_zelbusengine.moc"
