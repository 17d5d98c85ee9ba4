// The simulator's transmit queue when the link's write tells of a client that closed or opened:
// the simulator clears the queue, or adds to it, from inside that write.

#include "Link.h"
#include "Transmitter.h"

#include <QTest>

using namespace tqvsim;

namespace {

// A link whose write runs a step of the test inside it, as the pseudo-terminal's write does when
// it reads the client's open and close events first.
class ScriptedLink : public Link
{
public:
    bool plug(QString *) override { return true; }
    void unplug() override {}
    bool plugged() const override { return true; }
    QString description() const override { return QStringLiteral("scripted"); }
    void write(const QByteArray &bytes) override
    {
        written += bytes;
        if (inside) std::exchange(inside, {})();
    }
    QByteArray written;
    std::function<void()> inside;
};

} // namespace

class TestSimTransmitter : public QObject
{
    Q_OBJECT
private slots:
    void changedFromInsideAWrite_data()
    {
        QTest::addColumn<bool>("wireTime");
        QTest::addColumn<bool>("sendAfterClear");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("cleared") << false << false << QByteArray("first");
        QTest::newRow("cleared, then a new reply") << false << true << QByteArray("firstnew");
        QTest::newRow("cleared at wire time") << true << false << QByteArray("f");
        QTest::newRow("cleared at wire time, then a new reply")
            << true << true << QByteArray("fnew");
    }

    void changedFromInsideAWrite()
    {
        QFETCH(bool, wireTime);
        QFETCH(bool, sendAfterClear);
        QFETCH(QByteArray, written);
        ScriptedLink link;
        Transmitter tx(link, [](const QByteArray &b, const LineSettings &) { return b; });
        tx.setWireTime(wireTime);
        LineSettings slow;
        slow.baud = 300; // a character every 33 ms: the first write holds one
        link.inside = [&] {
            tx.clear();
            if (sendAfterClear) tx.send("new", 0, slow);
        };
        // Both queued before the first leaves.
        tx.send("first", 5, slow);
        tx.send("second", 0, slow);
        QVERIFY(QTest::qWaitFor([&] { return tx.idle(); }, 10000));
        QCOMPARE(link.written, written);
    }
};

QTEST_GUILESS_MAIN(TestSimTransmitter)
#include "tst_sim_transmitter.moc"
