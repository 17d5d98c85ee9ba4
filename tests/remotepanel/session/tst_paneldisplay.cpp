// The display as text: what Ctrl+C copies and the web front end serves.

#include "PanelDisplay.h"

#include <QTest>

using remotepanel::PanelDisplay;

// Checks the text form of a display and the character table under it. The rows of text_data feed
// text(), which builds a display from two raw lines and a lamp mask and compares the whole string;
// the last test calls the character mapping directly for each byte value.
class tst_PanelDisplay : public QObject
{
    Q_OBJECT
private slots:
    void text_data()
    {
        QTest::addColumn<QByteArray>("line1");
        QTest::addColumn<QByteArray>("line2");
        QTest::addColumn<int>("lamps");
        QTest::addColumn<QString>("text");
        // "TQV318  Ready" has 13 characters, so three spaces follow it; the lamp line is present
        // even with no lamp lit.
        QTest::newRow("padded to sixteen")
            << QByteArray("TQV318  Ready") << QByteArray("Menu  1/4") << 0
            << QStringLiteral("TQV318  Ready   \nMenu  1/4       \nLamps: none\n");
        QTest::newRow("cut at sixteen")
            << QByteArray("ABCDEFGHIJKLMNOPQRST") << QByteArray() << 0
            << QStringLiteral("ABCDEFGHIJKLMNOP\n                \nLamps: none\n");
        // The literal is split after \xDF because the C would otherwise be read as another hex
        // digit. The length 11 keeps the zero byte, which would end a plain C string, and the x
        // after it.
        QTest::newRow("the LCD's own codes")
            << QByteArray("21.5\xDF" "C \x7E" "Run") << QByteArray("10 k\xF4 \xFF\xFF\x01\x00x", 11)
            << 0
            << QStringLiteral("21.5°C →Run     \n10 kΩ ██⬚ x     \nLamps: none\n");
        // 0x1D sets bits 0, 2, 3 and 4; with bit 1 clear, bit 0 adds no FAULT.
        QTest::newRow("lamps by bits") << QByteArray() << QByteArray() << 0x1D
                                       << QStringLiteral("                \n                \n"
                                                         "Lamps: N-FAIL PASS P-FAIL\n");
        QTest::newRow("fault lit needs bit 0") << QByteArray() << QByteArray() << 2
                                               << QStringLiteral("                \n"
                                                                 "                \n"
                                                                 "Lamps: none\n");
        QTest::newRow("fault lit") << QByteArray() << QByteArray() << 3
                                   << QStringLiteral("                \n                \n"
                                                     "Lamps: FAULT\n");
    }

    void text()
    {
        QFETCH(QByteArray, line1);
        QFETCH(QByteArray, line2);
        QFETCH(int, lamps);
        QFETCH(QString, text);
        const PanelDisplay display{line1, line2, int16_t(lamps), false};
        QCOMPARE(display.text(), text);
    }

    // Every code is one character, never a control character that would break the lines.
    void everyCodeIsOnePrintableCharacter()
    {
        // An int counter, since a quint8 would wrap from 255 to 0 and never end the loop.
        for (int code = 0; code < 256; ++code) {
            const QChar c = PanelDisplay::character(quint8(code));
            QVERIFY2(c.isPrint() || c == u' ', qPrintable(QString::number(code, 16)));
        }
    }
};

QTEST_APPLESS_MAIN(tst_PanelDisplay)
#include "tst_paneldisplay.moc"
