// The line settings as indices: which rows a settings text selects, what is left as it was, and
// the text the indices compose, empty rows included.

#include "transport/LineIndices.h"

#include <QTest>

using namespace buslink;

// Qt Test pairs the slots by name: each row of a _data slot runs its partner once, so a renamed
// slot needs its _data renamed too.
class tst_LineIndices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readFrom_data();
    void readFrom();
    void text_data();
    void text();
};

// The settings columns hold plain ints, so rows can also expect an index written as a bare number,
// such as 13.
void tst_LineIndices::readFrom_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("all four") << "19200,E,7,2" << int(bd_19200) << int(pa_Even) << int(db_7)
                              << int(sb_2);
    QTest::newRow("lower case parity") << "115200,o,8,1.5" << int(bd_115200) << int(pa_Odd)
                                       << int(db_8) << int(sb_1_5);
    // No field matches a row here, so the result is what a new LineIndices starts with:
    // 9600,N,8,1.
    QTest::newRow("unknown fields keep theirs")
        << "9601,X,9,3" << int(bd_9600) << int(pa_None) << int(db_8) << int(sb_1);
    QTest::newRow("fewer fields") << "300,M" << int(bd_300) << int(pa_Mark) << int(db_8)
                                  << int(sb_1);
    // An empty field matches the rows its column leaves empty; the last of them wins.
    QTest::newRow("empty fields") << ",,,"
                                  << int(bd_9600) << 13 << 13 << 13;
    QTest::newRow("a fifth field is not looked at")
        << "1200,S,5,1,E" << int(bd_1200) << int(pa_Space) << int(db_5) << int(sb_1);
}

// Each row reads into a new LineIndices, so a field the text leaves unmatched is compared with its
// default, not with an earlier row's result.
void tst_LineIndices::readFrom()
{
    QFETCH(QString, text);
    LineIndices line;
    line.readFrom(text);
    QTEST(int(line.baudRate), "baud");
    QTEST(int(line.parity), "parity");
    QTEST(int(line.dataBits), "dataBits");
    QTEST(int(line.stopBits), "stopBits");
}

void tst_LineIndices::text_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<QString>("text");
    QTest::newRow("defaults") << int(bd_9600) << int(pa_None) << "9600,N,8,1";
    QTest::newRow("the first baud") << int(bd_110) << int(pa_Even) << "110,E,8,1";
    // This text does not lead back to the same index: readFrom takes an empty parity field as 13,
    // not 7.
    QTest::newRow("a parity row the column leaves empty") << int(bd_115200) << 7 << "115200,,8,1";
}

// Only baud and parity are set; the 8,1 ending each expected text comes from the defaults.
void tst_LineIndices::text()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    LineIndices line;
    line.baudRate = bdTypes(baud);
    line.parity = paTypes(parity);
    QTEST(line.text(), "text");
}

QTEST_GUILESS_MAIN(tst_LineIndices)
#include "tst_lineindices.moc"
