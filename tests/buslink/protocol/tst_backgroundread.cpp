// Background reads: the deferred start, the two events and ReceiveInProgress around them.

#include "LinkFixture.h"
#include "TestClock.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

using namespace buslink;

namespace {

// One event as its handler saw it, copied so that it can be checked after the read has ended.
struct Raised
{
    bool ack; // OnZelbusCmdAckNak rather than OnReceive
    QByteArray data;
    erTypes error;
    bool inProgress; // ReceiveInProgress inside the handler
};

// Records every event of one object; onEvent runs inside the handler when set.
struct EventLog
{
    // Both handlers capture this log by address, so it has to stay in place for as long as the bus
    // can raise events.
    explicit EventLog(clsZelbusControl &bus) : bus(bus)
    {
        QObject::connect(&bus, &clsZelbusControl::OnReceive,
                         [this](const QByteArray &d, erTypes &e) { record(false, d, e); });
        QObject::connect(&bus, &clsZelbusControl::OnZelbusCmdAckNak,
                         [this](const QByteArray &d, erTypes &e) { record(true, d, e); });
    }
    // The entry is stored before onEvent runs, so it keeps the error the object reported even when
    // onEvent assigns another one through the reference.
    void record(bool ack, const QByteArray &data, erTypes &error)
    {
        events.append({ack, data, error, bus.ReceiveInProgress()});
        if (onEvent) onEvent(error);
    }
    clsZelbusControl &bus;
    QList<Raised> events;
    std::function<void(erTypes &)> onEvent;
};

} // namespace

class tst_BackgroundRead : public QObject
{
    Q_OBJECT
    // The object's fixed pauses (after an open, around a close) cost no time here.
    testsupport::TestClock m_clock;

private Q_SLOTS:
    void replyAsEvent_data();
    void replyAsEvent();
    void twoRequestsOneEvent();
    void acknowledgementAsEvent_data();
    void acknowledgementAsEvent();
    void receiveAsEventAfterCommandReadsAcknowledgement();
    void enquiryWithAckFlagStartsNothing();
    void abortBeforeStart();
    void abortDuringAcknowledgementRead();
    void sendInsideHandlerRefused();
    void handlerAssignsError();
    void clientWithoutHandlers();
    void badTimeoutReportedByEvent();
    void deviceGoneEndsReadWithoutLimit();
    void destroyedWithStartPending();
    void destroyedInsideHandler();
    void directStartRunsAtOnce();
};

// The check character is the XOR of the content and the ETX: 0x61 ^ 0x31 ^ 0x03 is 0x53, so the
// 0x54 in the second row is wrong. A bad check and silence both deliver empty data and differ only
// in the error.
void tst_BackgroundRead::replyAsEvent_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("error");
    QTest::newRow("good frame") << replyFrame("a1b\"2x16\"") << QByteArray("a1b\"2x16\"")
                                << int(er_NONE);
    QTest::newRow("bad check") << QByteArray::fromHex("61310354") << QByteArray()
                               << int(er_ZELBUS_BAD_CC);
    QTest::newRow("silence") << QByteArray() << QByteArray() << int(er_TIMEOUT);
}

// Follows one read from request to event. ReceiveInProgress goes up at the request, the read
// itself waits for the event loop, and the flag falls only after the handler has returned.
void tst_BackgroundRead::replyAsEvent()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, data);
    QFETCH(int, error);
    LinkFixture f;
    QVERIFY(f.ready());
    EventLog log(f.bus);
    QByteArray itemInside;
    // Reading an item inside the handler shows that the reply has been split into items before the
    // event is raised.
    log.onEvent = [&](erTypes &) { itemInside = f.bus.GetZelbusItem("b"); };
    f.instrument.answerAll(reply);
    f.bus.Send("01M101", zb_ENQUIRY);
    f.bus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(100));
    QVERIFY(f.bus.ReceiveInProgress());
    // Nothing has run the event loop since the request, so an event here would mean the read was
    // not deferred.
    QVERIFY(log.events.isEmpty());
    QTRY_VERIFY(!f.bus.ReceiveInProgress());
    QCOMPARE(log.events.size(), 1);
    const Raised &e = log.events.first();
    QVERIFY(!e.ack);
    QCOMPARE(e.data, data);
    QCOMPARE(int(e.error), error);
    QVERIFY(e.inProgress);
    QCOMPARE(int(f.bus.LastError()), error);
    // The quotes are still part of the item because StripQuotes has not been set. After a failed
    // read the list holds a single empty value.
    if (error == er_NONE)
        QCOMPARE(itemInside, QByteArray("\"2x16\""));
    else
        QCOMPARE(f.bus.ZelbusValues(), emptiedList());
    // A read that runs out of time reports its own limit, here the 100 passed as the third
    // argument.
    if (error == er_TIMEOUT) QCOMPARE(f.bus.LastTransactionTime(), 100);
}

// A second request made while the first is pending is dropped along with its timeout: one event
// comes, with the reply to the first.
void tst_BackgroundRead::twoRequestsOneEvent()
{
    LinkFixture f;
    QVERIFY(f.ready());
    EventLog log(f.bus);
    f.instrument.answerAll(replyFrame("a1"));
    f.bus.Send("01M101", zb_ENQUIRY);
    f.bus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(500));
    f.bus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(10));
    QTRY_VERIFY(!f.bus.ReceiveInProgress());
    // A wrongly queued second start would fire here, so the count below cannot be 1 merely because
    // it was taken too early.
    QVERIFY(runQueued());
    QCOMPARE(log.events.size(), 1);
    QCOMPARE(log.events.first().data, QByteArray("a1"));
    QCOMPARE(log.events.first().error, er_NONE);
}

void tst_BackgroundRead::acknowledgementAsEvent_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("error");
    QTest::newRow("ACK") << Ack << Ack << int(er_NONE);
    QTest::newRow("NAK") << Nak << Nak << int(er_ZELBUS_NAK);
    // A character that is neither ACK nor NAK is still handed to the handler, but the error is
    // er_TIMEOUT, the same as for silence. The data is what tells the two apart.
    QTest::newRow("other character") << QByteArray("?") << QByteArray("?") << int(er_TIMEOUT);
    QTest::newRow("silence") << QByteArray() << QByteArray() << int(er_TIMEOUT);
}

// With the last argument of Send set to true, a command block starts the background read of its
// acknowledgement by itself, and the answer comes through OnZelbusCmdAckNak without a call to
// ReceiveAsEvent.
void tst_BackgroundRead::acknowledgementAsEvent()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, data);
    QFETCH(int, error);
    LinkFixture f;
    QVERIFY(f.ready());
    // The acknowledgement read takes its limit from the Timeout property, as Send is given none;
    // this keeps the silent row short.
    f.bus.setTimeout(100);
    EventLog log(f.bus);
    f.instrument.answerAll(reply);
    f.bus.Send("01M103", zb_COMMAND, std::nullopt, true);
    QCOMPARE(f.bus.LastError(), er_NONE);
    QVERIFY(f.bus.ReceiveInProgress());
    QTRY_VERIFY(!f.bus.ReceiveInProgress());
    QCOMPARE(log.events.size(), 1);
    QVERIFY(log.events.first().ack);
    QCOMPARE(log.events.first().data, data);
    QCOMPARE(int(log.events.first().error), error);
    QVERIFY(log.events.first().inProgress);
}

void tst_BackgroundRead::receiveAsEventAfterCommandReadsAcknowledgement()
{
    // After a command block the deferred start reads one character under Timeout; Tout is unused.
    LinkFixture f;
    QVERIFY(f.ready());
    EventLog log(f.bus);
    // Two characters answer the one block. The ACK is already used up when the deferred read runs,
    // so the event carries the NAK and shows that exactly one further character was read.
    f.instrument.answerAll(Ack + Nak);
    f.bus.Send("01M103");
    QCOMPARE(f.bus.LastError(), er_NONE);
    f.bus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(1));
    QTRY_VERIFY(!f.bus.ReceiveInProgress());
    QCOMPARE(log.events.size(), 1);
    QVERIFY(log.events.first().ack);
    QCOMPARE(log.events.first().data, Nak);
    QCOMPARE(log.events.first().error, er_ZELBUS_NAK);
}

// An enquiry is answered by a reply block and not by an ACK or NAK, so the flag that starts an
// acknowledgement read has no effect on it.
void tst_BackgroundRead::enquiryWithAckFlagStartsNothing()
{
    LinkFixture f;
    QVERIFY(f.ready());
    EventLog log(f.bus);
    f.bus.Send("01M101", zb_ENQUIRY, std::nullopt, true);
    QVERIFY(!f.bus.ReceiveInProgress());
    QVERIFY(runQueued());
    QVERIFY(log.events.isEmpty());
}

// An abort that arrives between the request and the deferred start is not lost. The event is still
// raised, once and with no data, so a client waiting for it is released, and the item list is
// emptied as after any failed read.
void tst_BackgroundRead::abortBeforeStart()
{
    LinkFixture f;
    QVERIFY(f.ready());
    EventLog log(f.bus);
    f.bus.Send("01M101", zb_ENQUIRY);
    f.bus.ReceiveAsEvent();
    f.bus.AbortRead();
    QTRY_VERIFY(!f.bus.ReceiveInProgress());
    QCOMPARE(log.events.size(), 1);
    QVERIFY(!log.events.first().ack);
    QCOMPARE(log.events.first().data, QByteArray());
    QCOMPARE(log.events.first().error, er_ABORTED_READING);
    QCOMPARE(f.bus.ZelbusValues(), emptiedList());
}

// An aborted acknowledgement read reports er_TIMEOUT, whereas an aborted reply read reports
// er_ABORTED_READING. Code that tells the two reads apart by their error relies on this
// difference.
void tst_BackgroundRead::abortDuringAcknowledgementRead()
{
    LinkFixture f;
    QVERIFY(f.ready());
    // Zero means no time limit, which leaves the abort as the only thing that can end this read.
    f.bus.setTimeout(0);
    EventLog log(f.bus);
    f.bus.Send("01M103", zb_COMMAND, std::nullopt, true);
    // The timer can fire only if the read keeps running events while it waits.
    QTimer::singleShot(30, [&] { f.bus.AbortRead(); });
    QTRY_VERIFY(!f.bus.ReceiveInProgress());
    QCOMPARE(log.events.size(), 1);
    QVERIFY(log.events.first().ack);
    QCOMPARE(log.events.first().data, QByteArray());
    QCOMPARE(log.events.first().error, er_TIMEOUT);
}

// The object still counts as busy while its handler runs, so a Send from there is refused with
// er_IN_PROGRESS and a new background read is ignored. A client has to wait until
// ReceiveInProgress falls before it starts the next exchange.
void tst_BackgroundRead::sendInsideHandlerRefused()
{
    LinkFixture f;
    QVERIFY(f.ready());
    EventLog log(f.bus);
    erTypes sendError = er_NONE;
    log.onEvent = [&](erTypes &) {
        f.bus.Send("01M100", zb_ENQUIRY);
        // Taken at once, before a later call or the end of the read can change LastError.
        sendError = f.bus.LastError();
        f.bus.ReceiveAsEvent(); // dropped: no second event follows
    };
    f.instrument.answerAll(replyFrame("a1"));
    f.bus.Send("01M101", zb_ENQUIRY);
    f.bus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(500));
    QTRY_VERIFY(!f.bus.ReceiveInProgress());
    QCOMPARE(sendError, er_IN_PROGRESS);
    // The instrument saw only the first enquiry, so the refused block was never written to the
    // port.
    QCOMPARE(f.instrument.blocks.size(), 1);
    QVERIFY(runQueued());
    QCOMPARE(log.events.size(), 1);
}

// The error is passed to the handler by reference, and what the handler leaves in it becomes
// LastError. Here a successful read ends up as er_PORT_SETTINGS_INVALID.
void tst_BackgroundRead::handlerAssignsError()
{
    LinkFixture f;
    QVERIFY(f.ready());
    EventLog log(f.bus);
    log.onEvent = [](erTypes &error) { error = er_PORT_SETTINGS_INVALID; };
    f.instrument.answerAll(replyFrame("a1"));
    f.bus.Send("01M101", zb_ENQUIRY);
    f.bus.ReceiveAsEvent();
    QTRY_VERIFY(!f.bus.ReceiveInProgress());
    QCOMPARE(log.events.size(), 1);
    QCOMPARE(f.bus.LastError(), er_PORT_SETTINGS_INVALID);
}

void tst_BackgroundRead::clientWithoutHandlers()
{
    // How the panel works: start the read, watch ReceiveInProgress fall, then read the items.
    LinkFixture f;
    QVERIFY(f.ready());
    f.instrument.answerAll(replyFrame("a1b\"2x16\"c3"));
    f.bus.Send("01M101", zb_ENQUIRY);
    f.bus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(100));
    QVERIFY(f.bus.ReceiveInProgress());
    QTRY_VERIFY(!f.bus.ReceiveInProgress());
    QCOMPARE(f.bus.LastError(), er_NONE);
    QCOMPARE(f.bus.GetZelbusItem("c"), QByteArray("3"));
    // Stripping takes effect when an item is fetched, so it also applies to a reply that was
    // received before the property was set.
    f.bus.setStripQuotes(true);
    QCOMPARE(f.bus.GetZelbusItem("b"), QByteArray("2x16"));
}

// ReceiveAsEvent returns nothing, so a timeout it cannot accept is reported through the event like
// any other failed read. The bad value does not reach the Timeout property, which keeps its 1000.
void tst_BackgroundRead::badTimeoutReportedByEvent()
{
    LinkFixture f;
    QVERIFY(f.ready());
    EventLog log(f.bus);
    f.bus.Send("01M101", zb_ENQUIRY);
    f.bus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(-100));
    QTRY_VERIFY(!f.bus.ReceiveInProgress());
    QCOMPARE(log.events.size(), 1);
    QCOMPARE(log.events.first().error, er_PORT_SETTINGS_INVALID);
    QCOMPARE(f.bus.Timeout(), 1000);
}

void tst_BackgroundRead::deviceGoneEndsReadWithoutLimit()
{
    // No time limit, and the device goes away mid-read: the read ends and the event says why.
    LinkFixture f;
    QVERIFY(f.ready());
    EventLog log(f.bus);
    // The lone character leaves the reply unfinished, so the read is still waiting for its ETX
    // when the peer hangs up 20 ms later.
    f.instrument.answer([&](const QByteArray &) {
        QTimer::singleShot(20, &f.peer, [&] { f.peer.hangUp(); });
        return QByteArray("a");
    });
    f.bus.Send("01M101", zb_ENQUIRY);
    f.bus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(0));
    QTimer guard; // should the read never end, this ends it, and the event tells
    QObject::connect(&guard, &QTimer::timeout, &f.bus, &clsZelbusControl::AbortRead);
    guard.start(5000);
    // The limit is longer than the 5000 ms of the guard, so a read that hangs is first aborted and
    // then fails on the error comparison below, which says more than an expired wait.
    QTRY_VERIFY_WITH_TIMEOUT(!f.bus.ReceiveInProgress(), 10000);
    QCOMPARE(log.events.size(), 1);
    QCOMPARE(log.events.first().error, er_PORT_NOT_OPEN); // the port closed itself
    QCOMPARE(log.events.first().data, QByteArray());
}

// Destroying the object must cancel a start that is queued but has not run. The inner scope ends
// before the event loop gets a turn, and the peer and port map are declared outside it so that
// they outlive the bus.
void tst_BackgroundRead::destroyedWithStartPending()
{
    testsupport::PortMap map;
    testsupport::PtyPeer peer(map, 1);
    int events = 0;
    {
        clsZelbusControl bus;
        bus.setPortOpen(true);
        QObject::connect(&bus, &clsZelbusControl::OnReceive, [&] { ++events; });
        bus.ReceiveAsEvent();
    }
    // Gives the queued start its chance to fire; without this the count would be 0 whatever the
    // destructor did.
    QVERIFY(runQueued());
    QCOMPARE(events, 0);
}

// A handler may delete the object that raised the event, so the code that continues after the
// handler returns must not touch the object again. The bus lives on the heap for this, and the
// QPointer turns null once it is deleted.
void tst_BackgroundRead::destroyedInsideHandler()
{
    testsupport::PortMap map;
    testsupport::PtyPeer peer(map, 1);
    QPointer<clsZelbusControl> bus = new clsZelbusControl;
    bus->setPortOpen(true);
    QObject::connect(bus.data(), &clsZelbusControl::OnReceive, [&] { delete bus.data(); });
    // There is no Instrument in this test, so the reply is written in advance. The test checks
    // only that the handler ran and the object went away, not what was received.
    peer.write(replyFrame("a1"));
    bus->Send("01M101", zb_ENQUIRY);
    bus->ReceiveAsEvent();
    QTRY_VERIFY(bus.isNull());
}

// CommsThreadStart performs the pending read within the call, so the event has been recorded and
// ReceiveInProgress is down when it returns, with no turn of the event loop in between.
void tst_BackgroundRead::directStartRunsAtOnce()
{
    LinkFixture f;
    QVERIFY(f.ready());
    EventLog log(f.bus);
    f.instrument.answerAll(replyFrame("a1"));
    f.bus.Send("01M101", zb_ENQUIRY);
    f.bus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(500));
    f.bus.CommsThreadStart();
    QCOMPARE(log.events.size(), 1);
    QCOMPARE(log.events.first().data, QByteArray("a1"));
    QVERIFY(!f.bus.ReceiveInProgress());
    // The deferred run that was scheduled for the same request reads nothing more.
    QVERIFY(runQueued());
    QCOMPARE(log.events.size(), 1);
}

QTEST_GUILESS_MAIN(tst_BackgroundRead)
#include "tst_backgroundread.moc"
