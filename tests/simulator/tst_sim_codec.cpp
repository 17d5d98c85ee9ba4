// The simulator's own Zelbus codec, against the worked examples of the wire format.
#include "ZelbusCodec.h"

#include <QTest>

using namespace tqvsim::zelbus;

// Feeds hand-made byte strings to the simulator's frame functions and compares the results with
// bytes worked out beforehand. It goes from the small parts to the whole: the XOR check character
// first, then the reply frame that ends in one, then BlockDecoder, which has to find blocks in a
// stream cut at arbitrary points. Each decoder test builds its own BlockDecoder, because a decoder
// keeps its place between feed() calls and a half-read block would spill into the next case.
class TestSimCodec : public QObject
{
    Q_OBJECT

private slots:
    void checkCharacter_data()
    {
        QTest::addColumn<QByteArray>("run");
        QTest::addColumn<int>("expected");
        // The run leaves out the leading EOT but takes in the closing ENQ: 30^31^4D^31^30^31 gives
        // 7C, and 7C^05 gives 79.
        QTest::newRow("01M101 enquiry") << QByteArray("01M101\x05") << 0x79;
        QTest::newRow("01M100 enquiry") << QByteArray("01M100\x05") << 0x78;
        QTest::newRow("01M103 command") << QByteArray("01M103\x03") << 0x7D;
        QTest::newRow("01Z000f7303 command") << QByteArray("01Z000f7303\x03") << 0x09;
        QTest::newRow("01Z005a293.15 command") << QByteArray("01Z005a293.15\x03") << 0x1E;
        QTest::newRow("01Z002 enquiry") << QByteArray("01Z002\x05") << 0x6C;
        // The sum ends with the first ETX, so 41^03 = 42 and the second half adds nothing. The
        // literal is split because "\x03B" would be read as one hex escape.
        QTest::newRow("stops at the first ETX") << QByteArray("A\x03"
                                                              "B\x03")
                                                << 0x42;
        QTest::newRow("8-bit codes") << QByteArray("\xDF\xF4\x03") << (0xDF ^ 0xF4 ^ 0x03);
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void checkCharacter()
    {
        QFETCH(QByteArray, run);
        QFETCH(int, expected);
        QCOMPARE(int(tqvsim::zelbus::checkCharacter(run)), expected);
    }

    void replyFrame_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("frame");
        // A reply has no leading EOT: 61^31^03 = 53. With no content the ETX is its own check
        // character, hence 03 03.
        QTest::newRow("a1") << QByteArray("a1") << QByteArray::fromHex("61310353");
        QTest::newRow("empty content") << QByteArray() << QByteArray::fromHex("0303");
    }
    void replyFrame()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, frame);
        QCOMPARE(tqvsim::zelbus::replyFrame(content), frame);
    }

    void decoder_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QByteArray>(
            "expected");                        // one letter per frame: C, E, N (noise), x = bad cc
        QTest::addColumn<QByteArray>("joined"); // the frames' texts, joined with |
        QTest::newRow("enquiry in one piece")
            << QList<QByteArray>{QByteArray::fromHex("0430314d3130310579")} << QByteArray("E")
            << QByteArray("01M101");
        QTest::newRow("command in single bytes")
            << QList<QByteArray>{"\x04", "0", "1", "M", "1", "0", "3", "\x03", "\x7d"}
            << QByteArray("C") << QByteArray("01M103");
        // 07^03 = 04, so the check character looks like the start of a block. The byte after ETX
        // must be taken as the check whatever its value.
        QTest::newRow("check character equal to EOT")
            << QList<QByteArray>{QByteArray("\x04"
                                            "\x07\x03\x04")}
            << QByteArray("C") << QByteArray("\x07");
        QTest::newRow("wrong check character")
            << QList<QByteArray>{QByteArray::fromHex("0430314d3130310578")} << QByteArray("x")
            << QByteArray("01M101");
        QTest::newRow("noise, then a block")
            << QList<QByteArray>{QByteArray("zz"), QByteArray::fromHex("0430314d3130310579")}
            << QByteArray("NE") << QByteArray("zz|01M101");
        // The abandoned start is given out as noise with its EOT still in front, so no received
        // byte is lost from the record.
        QTest::newRow("a new EOT starts over")
            << QList<QByteArray>{QByteArray("\x04"
                                            "01M1"),
                                 QByteArray::fromHex("0430314d3130310579")}
            << QByteArray("NE")
            << QByteArray("\x04"
                          "01M1|01M101");
        QTest::newRow("two blocks back to back")
            << QList<QByteArray>{QByteArray::fromHex("0430314d313033037d0430314d3130300578")}
            << QByteArray("CE") << QByteArray("01M103|01M100");
    }
    void decoder()
    {
        QFETCH(QList<QByteArray>, chunks);
        BlockDecoder d;
        QByteArray kinds;
        QList<QByteArray> texts;
        // One decoder takes all the chunks of a row, so the result must not depend on where the
        // stream was cut.
        for (const QByteArray &c : chunks) {
            for (const Frame &f : d.feed(c)) {
                // Noise is tested first, then the check, so a block with a wrong check shows as x
                // whether it was a command or an enquiry.
                kinds += f.kind == Frame::Noise     ? 'N'
                         : !f.checkOk               ? 'x'
                         : f.kind == Frame::Command ? 'C'
                                                    : 'E';
                texts << f.text;
            }
        }
        QFETCH(QByteArray, expected);
        QCOMPARE(kinds, expected);
        QFETCH(QByteArray, joined);
        QCOMPARE(texts.join('|'), joined);
        // A row must leave the decoder between blocks. Staying inside one would mean that it still
        // waits for bytes.
        QVERIFY(!d.inBlock());
    }

    void overlongBlockIsDropped()
    {
        BlockDecoder d;
        // One character over MaxText, then ETX and an x in the place of the check character.
        const auto frames = d.feed('\x04' + QByteArray(BlockDecoder::MaxText + 1, 'A') + "\x03x");
        QVERIFY(!frames.empty());
        for (const Frame &f : frames)
            QCOMPARE(f.kind, Frame::Noise);
        // Exactly one frame here shows that nothing of the dropped block was left to leak into the
        // next one.
        const auto next = d.feed(QByteArray::fromHex("0430314d3130310579"));
        QCOMPARE(next.size(), size_t(1));
        QVERIFY(next[0].checkOk);
    }
};

QTEST_GUILESS_MAIN(TestSimCodec)
#include "tst_sim_codec.moc"
