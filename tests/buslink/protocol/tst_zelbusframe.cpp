// The wire format: check characters and the exact bytes of command and enquiry blocks.

#include "protocol/ZelbusFrame.h"

#include <QTest>

using namespace buslink;

class tst_ZelbusFrame : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void checkCharacter_data();
    void checkCharacter();
    void blocks_data();
    void blocks();
    void acknowledgement_data();
    void acknowledgement();
};

void tst_ZelbusFrame::checkCharacter_data()
{
    QTest::addColumn<QByteArray>("run");
    QTest::addColumn<int>("expected");
    QTest::newRow("command 01Z000f7303") << QByteArray("01Z000f7303\x03") << 0x09;
    QTest::newRow("command 01Z005a293.15") << QByteArray("01Z005a293.15\x03") << 0x1E;
    QTest::newRow("enquiry 01Z002") << QByteArray("01Z002\x05") << 0x6C;
    QTest::newRow("enquiry 01M100") << QByteArray("01M100\x05") << 0x78;
    QTest::newRow("enquiry 01M101") << QByteArray("01M101\x05") << 0x79;
    QTest::newRow("command 01M103") << QByteArray("01M103\x03") << 0x7D;
    QTest::newRow("reply a1") << QByteArray("a1\x03") << 0x53;
    QTest::newRow("stops at the first ETX") << QByteArray("A\x03"
                                                          "B\x03")
                                            << 0x42;
    QTest::newRow("no ETX: the whole run") << QByteArray("AB") << (0x41 ^ 0x42);
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("high codes") << QByteArray("\xff\x80\x03") << (0xff ^ 0x80 ^ 0x03);
    // Longer runs, where the sum is taken in wide steps: ETX inside a step, and none at all.
    QTest::newRow("display reply") << QByteArray("a1b\"TQV318   Ready \"c\"Test 12 of 40  \"d0e15\x03")
                                   << 0x5d;
    QTest::newRow("ETX in the second step") << QByteArray("01234567\x03"
                                                          "abcdefgh")
                                            << 0x3;
    QTest::newRow("sixteen without ETX") << QByteArray("0123456789abcdef") << 0x6;
}

void tst_ZelbusFrame::checkCharacter()
{
    QFETCH(QByteArray, run);
    QFETCH(int, expected);
    QCOMPARE(static_cast<unsigned char>(zelbus::checkCharacter(run)), expected);
}

void tst_ZelbusFrame::blocks_data()
{
    QTest::addColumn<bool>("enquiry");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("enquiry 01M101")
        << true << QByteArray("01M101") << QByteArray::fromHex("0430314D3130310579");
    QTest::newRow("command 01M103")
        << false << QByteArray("01M103") << QByteArray::fromHex("0430314D313033037D");
    QTest::newRow("text holding ETX") << false
                                      << QByteArray("A\x03"
                                                    "B")
                                      << QByteArray::fromHex("0441034203") + char(0x42);
    QTest::newRow("empty command") << false << QByteArray() << QByteArray::fromHex("040303");
    QTest::newRow("empty enquiry") << true << QByteArray() << QByteArray::fromHex("040505");
}

void tst_ZelbusFrame::blocks()
{
    QFETCH(bool, enquiry);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(enquiry ? zelbus::enquiryBlock(text) : zelbus::commandBlock(text), bytes);
}

void tst_ZelbusFrame::acknowledgement_data()
{
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<int>("readError");
    QTest::addColumn<int>("outcome");
    QTest::newRow("ACK") << QByteArray("\x06") << int(er_NONE) << int(er_NONE);
    QTest::newRow("ACK, link closed after")
        << QByteArray("\x06") << int(er_PORT_NOT_OPEN) << int(er_PORT_NOT_OPEN);
    QTest::newRow("NAK") << QByteArray("\x15") << int(er_NONE) << int(er_ZELBUS_NAK);
    QTest::newRow("other character") << QByteArray("x") << int(er_NONE) << int(er_TIMEOUT);
    QTest::newRow("nothing in time") << QByteArray() << int(er_TIMEOUT) << int(er_TIMEOUT);
    QTest::newRow("aborted") << QByteArray() << int(er_ABORTED_READING) << int(er_TIMEOUT);
    QTest::newRow("refused time-out")
        << QByteArray() << int(er_PORT_SETTINGS_INVALID) << int(er_PORT_SETTINGS_INVALID);
    QTest::newRow("transport failed") << QByteArray() << int(er_PORT_FAULT) << int(er_PORT_FAULT);
}

void tst_ZelbusFrame::acknowledgement()
{
    QFETCH(QByteArray, read);
    QFETCH(int, readError);
    QFETCH(int, outcome);
    QCOMPARE(int(zelbus::acknowledgement(read, erTypes(readError))), outcome);
}

QTEST_APPLESS_MAIN(tst_ZelbusFrame)
#include "tst_zelbusframe.moc"
