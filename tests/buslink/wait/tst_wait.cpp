// The one wait every wait of the library and the panel is made of, on a clock the test turns: the
// first pass runs what is pending without blocking, later passes block no longer than the time
// left, a condition ends it, the time ends it, and an owner destroyed by a handler ends it without
// a look at that owner. A pass in an event loop of its own also ends when the application quits.

#include "wait/Wait.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <vector>

using namespace buslink;

namespace {

// Runs what is pending and moves on as far as each wait asked to block: a wait's time runs out
// without anyone sitting through it.
class TurnedClock final : public Clock
{
public:
    TurnedClock() { setClock(this); }
    ~TurnedClock() override { setClock(nullptr); }
    int32_t now() override { return int32_t(m_now); }
    void runEvents(int maxBlockMs, QTimer *) override
    {
        blocks.push_back(maxBlockMs);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (maxBlockMs > 0) m_now += uint32_t(maxBlockMs);
    }
    void sleep(int32_t ms) override { m_now += uint32_t(ms); }
    void turn(int ms) { m_now += uint32_t(ms); }
    std::vector<int> blocks;

private:
    uint32_t m_now = 0xFFFFFF00u; // close to the wrap, which no wait may notice
};

} // namespace

class tst_Wait : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endsBy_data();
    void endsBy();
    void firstPassRunsWhatIsPending();
    void handlerDestroysTheOwner();
    void noLimitEndsOnlyByTheCondition();
    void mayBlockNoLessThanAsked();
    void sleepRunsNoEvents();
    void loopPassEndsBy_data();
    void loopPassEndsBy();
    // Last: the application's quit holds for the rest of the run.
    void loopPassEndsWhenTheApplicationQuits();
};

void tst_Wait::endsBy_data()
{
    QTest::addColumn<int>("endsAt");
    QTest::addColumn<int>("metAfterPasses"); // -1: never
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("elapsed");
    QTest::newRow("met at once") << 100 << 1 << int(Wait::End::Met) << 0;
    QTest::newRow("time runs out") << 100 << -1 << int(Wait::End::TimedOut) << 100;
    QTest::newRow("out of time before it began") << 0 << -1 << int(Wait::End::TimedOut) << 0;
    QTest::newRow("met in the pass that finds the time out")
        << 100 << 2 << int(Wait::End::Met) << 100;
}

void tst_Wait::endsBy()
{
    QFETCH(int, endsAt);
    QFETCH(int, metAfterPasses);
    QFETCH(int, end);
    QFETCH(int, elapsed);
    TurnedClock clock;
    QObject owner;
    Wait wait(&owner, endsAt);
    int passes = 0;
    const Wait::End e = wait.until([&](const Wait &) { return ++passes == metAfterPasses; });
    QCOMPARE(int(e), end);
    QCOMPARE(wait.elapsed(), elapsed);
    // The first pass never blocks; the next one blocks for what is left, and no pass follows
    // the one that found the time out.
    QCOMPARE(clock.blocks.front(), 0);
    QVERIFY(clock.blocks.size() <= 2);
    if (clock.blocks.size() == 2) QCOMPARE(clock.blocks[1], endsAt);
}

void tst_Wait::firstPassRunsWhatIsPending()
{
    TurnedClock clock;
    QObject owner;
    bool ran = false;
    QTimer::singleShot(0, &owner, [&ran] { ran = true; });
    Wait wait(&owner, 100);
    bool seen = false;
    QCOMPARE(wait.until([&](const Wait &) { return seen = ran; }), Wait::End::Met);
    QVERIFY(seen);
    QCOMPARE(clock.blocks, std::vector<int>{0});
}

void tst_Wait::handlerDestroysTheOwner()
{
    TurnedClock clock;
    auto *owner = new QObject;
    QTimer::singleShot(0, owner, [owner] { delete owner; });
    Wait wait(owner, std::nullopt);
    int looks = 0;
    QCOMPARE(wait.until([&](const Wait &) { return ++looks > 0; }), Wait::End::Gone);
    QCOMPARE(looks, 0);
    QVERIFY(wait.gone());
}

void tst_Wait::noLimitEndsOnlyByTheCondition()
{
    TurnedClock clock;
    QObject owner;
    Wait wait(&owner, std::nullopt);
    int passes = 0;
    bool expired = false;
    QCOMPARE(wait.until([&](const Wait &w) {
        expired = expired || w.expired();
        clock.turn(1'000'000);
        return ++passes == 5;
    }),
             Wait::End::Met);
    QVERIFY(!expired);
    QCOMPARE(clock.blocks, (std::vector<int>{0, -1, -1, -1, -1}));
}

void tst_Wait::mayBlockNoLessThanAsked()
{
    // A handler ran past the end between two passes: the next pass blocks for the least asked,
    // then ends the wait.
    TurnedClock clock;
    QObject owner;
    for (const int least : {0, 1}) {
        clock.blocks.clear();
        Wait wait(&owner, 10);
        const Wait::End e = wait.until(
            [&](const Wait &) {
                clock.turn(50);
                return false;
            },
            least);
        QCOMPARE(e, Wait::End::TimedOut);
        QCOMPARE(clock.blocks, (std::vector<int>{0, least}));
    }
}

void tst_Wait::sleepRunsNoEvents()
{
    TurnedClock clock;
    QObject owner;
    bool ran = false;
    QTimer::singleShot(0, &owner, [&ran] { ran = true; });
    Wait wait(&owner, 100);
    wait.sleep(200);
    QVERIFY(!ran);
    wait.mark();
    QVERIFY(wait.expired());
    QVERIFY(wait.runEvents(0));
    QVERIFY(ran);
}

void tst_Wait::loopPassEndsBy_data()
{
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("destroy");
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("stopped by a handler") << true << false << true;
    QTest::newRow("its time") << false << false << true;
    QTest::newRow("owner destroyed by a handler") << false << true << false;
}

void tst_Wait::loopPassEndsBy()
{
    QFETCH(bool, stop);
    QFETCH(bool, destroy);
    QFETCH(bool, goesOn);
    TurnedClock clock;
    auto *owner = new QObject;
    Wait wait(owner, std::nullopt);
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        if (stop) wait.stop();
        if (destroy) delete owner;
    });
    // Stopped or not, a pass that ends by anything but its time ends long before it.
    QTimer late;
    late.setSingleShot(true);
    bool tooLate = false;
    QObject::connect(&late, &QTimer::timeout, [&] { tooLate = true; });
    late.start(stop || destroy ? 60'000 : 1);
    QCOMPARE(wait.runLoop(stop || destroy ? 120'000 : 20), goesOn);
    QVERIFY(ran);
    QCOMPARE(tooLate, !(stop || destroy));
    QCOMPARE(wait.gone(), destroy);
    if (!destroy) delete owner;
    wait.stop(); // outside a pass: nothing to end
    QVERIFY(clock.blocks.empty()); // the loop's time is real, not the clock's
}

void tst_Wait::loopPassEndsWhenTheApplicationQuits()
{
    QObject owner;
    Wait wait(&owner, std::nullopt);
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QVERIFY(!wait.runLoop(120'000));
    QVERIFY(!wait.gone());
}

QTEST_GUILESS_MAIN(tst_Wait)
#include "tst_wait.moc"
