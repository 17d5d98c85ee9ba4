// Numbers typed into the setup dialog and the two-character ID.

#include "NumericText.h"
#include "frmSetComms.h"

#include <QTest>
#include <cmath>

class tst_NumericText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void get2digit_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00";
        QTest::newRow("1") << 1 << "01";
        QTest::newRow("12") << 12 << "12";
        QTest::newRow("123") << 123 << "23";
        QTest::newRow("-5") << -5 << "-5";
        QTest::newRow("-12") << -12 << "12";
        QTest::newRow("-100") << -100 << "00";
        QTest::newRow("32767") << 32767 << "67";
        QTest::newRow("-32768") << -32768 << "68";
    }
    void get2digit()
    {
        QFETCH(int, number);
        QFETCH(QString, text);
        QCOMPARE(remotepanel::frmSetComms::get2digit(int16_t(number)), text);
    }

    void numericValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "5" << 5.0;
        QTest::newRow("blanks anywhere") << " 1 2 " << 12.0;
        QTest::newRow("not a number") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("sign only") << "-" << 0.0;
        QTest::newRow("trailing text") << "7x" << 7.0;
        QTest::newRow("negative") << "-3" << -3.0;
        QTest::newRow("plus") << "+4" << 4.0;
        QTest::newRow("half down to even") << "2.5" << 2.0;
        QTest::newRow("half up to even") << "3.5" << 4.0;
        QTest::newRow("fraction only") << ".6" << 1.0;
        QTest::newRow("exponent") << "2e1" << 20.0;
        QTest::newRow("exponent D") << "1D2" << 100.0;
        QTest::newRow("exponent without digits") << "3e" << 3.0;
        QTest::newRow("letters first") << "com5" << 0.0;
        QTest::newRow("beyond a double") << "9e999" << qInf();
    }
    void numericValue()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(NumericText::numericValue(text), value);
    }

    // IDs beyond the 16-bit range keep their last two digits, like any other.
    void twoDigitsOfAnyMagnitude()
    {
        QCOMPARE(NumericText::twoDigits(9e9), QStringLiteral("00"));
        QCOMPARE(NumericText::twoDigits(1234567), QStringLiteral("67"));
        QCOMPARE(NumericText::twoDigits(-7654321), QStringLiteral("21"));
        QCOMPARE(NumericText::twoDigits(qInf()), QStringLiteral("00"));
        QCOMPARE(NumericText::saturate16(99999), int16_t(32767));
        QCOMPARE(NumericText::saturate16(-qInf()), int16_t(-32768));
        QCOMPARE(NumericText::saturate16(-3), int16_t(-3));
    }
};

QTEST_GUILESS_MAIN(tst_NumericText)
#include "tst_numerictext.moc"
