/*
 * Checks a ring of received characters whose positions run from 1 to 1024 and which holds at most
 * 1023 unread ones. Appending moves the write position and taking moves the read position; equal
 * positions mean an empty ring, which is why one place stays unused. The tests follow both
 * positions over the wrap, let the writer overtake the reader, and compare a bulk append with
 * single ones.
 */
#include "protocol/RxRing.h"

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
        // 1000 + 30 = 1030, and 1030 - 1024 = 6.
        QCOMPARE(RxRing::advance(1000, 30), 6);
    }

    void unreadCountAcrossTheWrap()
    {
        RxRing ring;
        for (int i = 0; i < 1000; ++i)
            ring.append('x');
        // Taking all 1000 moves the read position to 1001 with nothing unread. The 36 characters
        // that follow end past 1024, at write position 13, below the read position.
        ring.take(1000);
        QCOMPARE(ring.readIndex(), 1001);
        const QByteArray text = "0123456789abcdefghijklmnopqrstuvwxyz";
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
        // 3000 - 1023 = 1977 characters were lost, and each one is counted.
        QCOMPARE(ring.overrun(), uint64_t(3000 - RxRing::Capacity));
        QCOMPARE(ring.takeTo(ring.writeIndex()), all.right(RxRing::Capacity));
    }

    // A whole read appended at once leaves the ring as the same characters one by one would.
    void appendManyIsAppendOneByOne_data()
    {
        QTest::addColumn<int>("before"); // characters appended and taken first: where it starts
        QTest::addColumn<int>("unread"); // characters left unread before the bulk append
        QTest::addColumn<int>("count");
        QTest::newRow("empty ring") << 0 << 0 << 45;
        QTest::newRow("across the wrap") << 1000 << 0 << 45;
        // 23 unread and 1000 more make 1023, the most the ring holds without losing any.
        QTest::newRow("fills exactly") << 10 << 23 << 1000;
        QTest::newRow("overruns unread") << 1000 << 500 << 600;
        QTest::newRow("more than the ring") << 300 << 20 << 2500;
        QTest::newRow("exactly the ring") << 7 << 3 << RxRing::Size;
        QTest::newRow("nothing") << 5 << 2 << 0;
    }

    void appendManyIsAppendOneByOne()
    {
        QFETCH(int, before);
        QFETCH(int, unread);
        QFETCH(int, count);
        RxRing one, many;
        for (int i = 0; i < before + unread; ++i) {
            one.append(char(i));
            many.append(char(i));
        }
        // Both rings have the same history up to here, so a later difference comes from the bulk
        // append alone.
        one.take(before);
        many.take(before);
        QByteArray data;
        for (int i = 0; i < count; ++i)
            data.append(char('a' + i % 26));
        for (const char c : data)
            one.append(c);
        many.append(data.constData(), int(data.size()));
        QCOMPARE(many.readIndex(), one.readIndex());
        QCOMPARE(many.writeIndex(), one.writeIndex());
        QCOMPARE(many.overrun(), one.overrun());
        // Compared last, because takeTo() moves the read positions checked above.
        QCOMPARE(many.takeTo(many.writeIndex()), one.takeTo(one.writeIndex()));
    }

    void discardEmpties()
    {
        RxRing ring;
        ring.append('a');
        ring.append('b');
        ring.discard();
        QVERIFY(ring.empty());
        QCOMPARE(ring.unread(), 0);
        // Only equality is required, not a return to position 1.
        QCOMPARE(ring.readIndex(), ring.writeIndex());
    }
};

QTEST_APPLESS_MAIN(tst_RxRing)
#include "tst_rxring.moc"
