// One pass of a receive wait over the ring: frames by termination, by count and by Zelbus check.

#include "protocol/FrameReader.h"

#include <QTest>

using namespace buslink;

namespace {

// Appends as a port would, one character at a time; past the ring's capacity the oldest characters
// give way.
void feed(RxRing &ring, const QByteArray &bytes)
{
    for (const char c : bytes)
        ring.append(c);
}

} // namespace

// Each pass gets the ring, the time elapsed so far and whether the limit has passed. The tests
// supply these times as plain numbers, so nothing here waits.
class tst_FrameReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void frames_data();
    void frames();
    void checkCharacterLate();
    void checkCharacterNeverComes();
    void timedOutSkipsScan();
    void wrapsAroundTheRing();
    void overrunKeepsNewest();
};

// The left column is what must still be unread after the pass. It tells a frame that was taken and
// rejected, which leaves nothing of itself, from one that is not complete and stays in the ring.
void tst_FrameReader::frames_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("term");
    QTest::addColumn<bool>("zelbus");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("left");

    const QByteArray etx(1, '\x03');
    // The check is the XOR of everything up to and including the ETX: 0x61 ^ 0x31 ^ 0x03 gives
    // 0x53.
    QTest::newRow("zelbus good") << 0 << etx << true << QByteArray::fromHex("61310353") << true
                                 << int(er_NONE) << QByteArray::fromHex("61310353") << QByteArray();
    // A frame that fails its check is still complete and still removed, so its bytes cannot spoil
    // the next read; only the error shows that it came.
    QTest::newRow("zelbus bad check") << 0 << etx << true << QByteArray::fromHex("61310354") << true
                                      << int(er_ZELBUS_BAD_CC) << QByteArray() << QByteArray();
    // With no content the XOR is that of the ETX alone, 0x03. The second 0x03 is therefore the
    // check character and must not be taken for another ETX.
    QTest::newRow("zelbus empty content") << 0 << etx << true << QByteArray("\x03\x03") << true
                                          << int(er_NONE) << QByteArray("\x03\x03") << QByteArray();
    QTest::newRow("zelbus rest stays")
        << 0 << etx << true << QByteArray::fromHex("61310353") + "b2" << true << int(er_NONE)
        << QByteArray::fromHex("61310353") << QByteArray("b2");
    // Characters ahead of the content are not skipped but counted: 0x06 ^ 0x53 is 0x55, which no
    // longer matches the 0x53 received.
    QTest::newRow("zelbus stray ACK spoils the check")
        << 0 << etx << true << QByteArray::fromHex("0661310353") << true << int(er_ZELBUS_BAD_CC)
        << QByteArray() << QByteArray();
    QTest::newRow("zelbus no ETX yet") << 0 << etx << true << QByteArray("a1") << false
                                       << int(er_NONE) << QByteArray() << QByteArray("a1");
    QTest::newRow("text CR") << 0 << QByteArray("\r") << false << QByteArray("OK\rnext") << true
                             << int(er_NONE) << QByteArray("OK\r") << QByteArray("next");
    QTest::newRow("text CR LF") << 0 << QByteArray("\r\n") << false << QByteArray("OK\r\nX") << true
                                << int(er_NONE) << QByteArray("OK\r\n") << QByteArray("X");
    // Half a termination is no match. The CR stays in the ring so that a later pass can find it
    // together with its LF.
    QTest::newRow("text CR without its LF")
        << 0 << QByteArray("\r\n") << false << QByteArray("OK\r") << false << int(er_NONE)
        << QByteArray() << QByteArray("OK\r");
    // The first CR is followed by b, so it is ordinary content and the search goes on to the full
    // CR LF.
    QTest::newRow("text CR then CR LF")
        << 0 << QByteArray("\r\n") << false << QByteArray("a\rb\r\n") << true << int(er_NONE)
        << QByteArray("a\rb\r\n") << QByteArray();
    // An empty termination matches after the first character, so the frame is that one character.
    QTest::newRow("empty termination") << 0 << QByteArray() << false << QByteArray("xyz") << true
                                       << int(er_NONE) << QByteArray("x") << QByteArray("yz");
    QTest::newRow("empty termination, empty ring")
        << 0 << QByteArray() << false << QByteArray() << false << int(er_NONE) << QByteArray()
        << QByteArray();
    QTest::newRow("count 1") << 1 << QByteArray() << true << QByteArray("\x06\x15") << true
                             << int(er_NONE) << QByteArray("\x06") << QByteArray("\x15");
    // When reading by count, an ETX is plain data: the frame is complete at once and no check
    // character is awaited, although zelbus is set.
    QTest::newRow("count 1 takes an ETX") << 1 << QByteArray() << true << QByteArray("\x03") << true
                                          << int(er_NONE) << QByteArray("\x03") << QByteArray();
    QTest::newRow("count 1, nothing") << 1 << QByteArray() << true << QByteArray() << false
                                      << int(er_NONE) << QByteArray() << QByteArray();
}

// Runs a single pass for each row, at time 7 and inside the limit.
void tst_FrameReader::frames()
{
    QFETCH(int, count);
    QFETCH(QByteArray, term);
    QFETCH(bool, zelbus);
    QFETCH(QByteArray, input);
    QFETCH(bool, complete);
    QFETCH(int, error);
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, left);

    RxRing ring;
    feed(ring, input);
    FrameReader reader(count, term, zelbus);
    const FrameReader::Outcome out = reader.pass(ring, 7, false);
    QCOMPARE(out.complete, complete);
    QCOMPARE(int(out.error), error);
    QCOMPARE(out.frame, frame);
    // The frame time is compared only for a complete frame, since an unfinished pass has none to
    // report.
    if (complete) QCOMPARE(out.frameTime, 7);
    QCOMPARE(ring.copyTo(ring.writeIndex()), left);
}

void tst_FrameReader::checkCharacterLate()
{
    // The ETX is seen in one pass, its check character in a later one: the frame's time is that
    // of the pass that saw the ETX.
    RxRing ring;
    feed(ring, "a1\x03");
    FrameReader reader(0, "\x03", true);
    QVERIFY(!reader.pass(ring, 5, false).complete);
    QVERIFY(reader.awaitingCheck());
    feed(ring, "\x53");
    const FrameReader::Outcome out = reader.pass(ring, 9, false);
    QVERIFY(out.complete);
    QCOMPARE(out.error, er_NONE);
    QCOMPARE(out.frame, QByteArray::fromHex("61310353"));
    QCOMPARE(out.frameTime, 5);
}

// The limit passes after the ETX but before its check character. The begun frame ends with
// er_TIMEOUT and is removed from the ring, and its time is still the 5 of the pass that saw the
// ETX, not the 100 of the last one.
void tst_FrameReader::checkCharacterNeverComes()
{
    RxRing ring;
    feed(ring, "a1\x03");
    FrameReader reader(0, "\x03", true);
    QVERIFY(!reader.pass(ring, 5, false).complete);
    const FrameReader::Outcome out = reader.pass(ring, 100, true);
    QVERIFY(out.complete);
    QCOMPARE(out.error, er_TIMEOUT);
    QVERIFY(out.frame.isEmpty());
    QCOMPARE(out.frameTime, 5);
    QVERIFY(ring.empty());
}

void tst_FrameReader::timedOutSkipsScan()
{
    // Once the limit has passed, a frame that was not begun is no longer taken.
    RxRing ring;
    feed(ring, "OK\r");
    FrameReader reader(0, "\r", false);
    QVERIFY(!reader.pass(ring, 100, true).complete);
    // All three characters stay unread, so the refused pass takes nothing from the ring.
    QCOMPARE(ring.unread(), 3);
}

// After 1020 characters are written and discarded, the 12 of the frame start at position 1021 and
// continue at 1, so both the search for the ETX and the check have to follow the wrap.
void tst_FrameReader::wrapsAroundTheRing()
{
    RxRing ring;
    feed(ring, QByteArray(1020, 'x'));
    ring.discard();
    const QByteArray frame = QByteArray("0123456789") + char(0x03);
    // The ten digits XOR to 0x01, and with the ETX the check character becomes 0x02.
    const char cc = [&] {
        char x = 0;
        for (char c : frame)
            x ^= c;
        return x;
    }();
    feed(ring, frame + cc);
    FrameReader reader(0, "\x03", true);
    const FrameReader::Outcome out = reader.pass(ring, 0, false);
    QVERIFY(out.complete);
    QCOMPARE(out.error, er_NONE);
    QCOMPARE(out.frame, frame + cc);
}

void tst_FrameReader::overrunKeepsNewest()
{
    // A writer 1100 characters ahead: the newest 1023 stay, in order, and the count is right.
    RxRing ring;
    QByteArray sent;
    for (int i = 0; i < 1100; ++i)
        sent.append(char('A' + i % 26));
    sent.append('\r');
    feed(ring, sent);
    QCOMPARE(ring.unread(), RxRing::Capacity);
    FrameReader reader(0, "\r", false);
    const FrameReader::Outcome out = reader.pass(ring, 0, false);
    QVERIFY(out.complete);
    // 1101 characters were sent, so the oldest 78 are lost. The frame begins in the middle of the
    // text and still ends with its CR.
    QCOMPARE(out.frame, sent.right(RxRing::Capacity));
    QVERIFY(ring.empty());
}

QTEST_APPLESS_MAIN(tst_FrameReader)
#include "tst_framereader.moc"
