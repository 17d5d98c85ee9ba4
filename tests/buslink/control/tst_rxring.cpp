/*
 * Exercises a 1024-position character ring through its public calls, without an event loop.
 * Positions run from 1 to 1024 and the ring holds at most RxRing::Capacity characters. Each test
 * builds its own ring, so no test depends on another.
 */
#include "control/RxRing.h"

#include <QTest>

using buslink::RxRing;

class tst_RxRing : public QObject
{
    Q_OBJECT
private slots:
    void positionsWrapFrom1024To1()
    {
        QCOMPARE(RxRing::advance(1), 2);
        QCOMPARE(RxRing::advance(1024), 1);
        // 1000 + 30 is 1030, past the last position by 6, so the result is 6 and never 0.
        QCOMPARE(RxRing::advance(1000, 30), 6);
    }

    void unreadCountAcrossTheWrap()
    {
        RxRing ring;
        for (int i = 0; i < 1000; ++i)
            ring.append('x');
        ring.take(1000);
        QCOMPARE(ring.readIndex(), 1001);
        const QByteArray text = "0123456789abcdefghijklmnopqrstuvwxyz";
        // The 36 characters fill positions 1001 to 1024 and then 1 to 12, leaving the write index
        // below the read index.
        for (char c : text)
            ring.append(c);
        QCOMPARE(ring.unread(), int(text.size()));
        QVERIFY(ring.writeIndex() < ring.readIndex());
        QCOMPARE(ring.take(ring.unread()), text);
        QVERIFY(ring.empty());
    }

    // A writer a full ring ahead keeps the newest 1023 characters, in order, with the right count.
    void overrunKeepsTheNewest()
    {
        RxRing ring;
        QByteArray all;
        for (int i = 0; i < 3000; ++i) {
            const char c = char('A' + i % 26);
            all.append(c);
            ring.append(c);
        }
        QCOMPARE(ring.unread(), RxRing::Capacity);
        QCOMPARE(ring.overrun(), uint64_t(3000 - RxRing::Capacity));
        QCOMPARE(ring.takeTo(ring.writeIndex()), all.right(RxRing::Capacity));
    }

    void discardEmpties()
    {
        RxRing ring;
        ring.append('a');
        ring.append('b');
        ring.discard();
        QVERIFY(ring.empty());
        QCOMPARE(ring.unread(), 0);
        QCOMPARE(ring.readIndex(), ring.writeIndex());
    }
};

QTEST_APPLESS_MAIN(tst_RxRing)
#include "tst_rxring.moc"
