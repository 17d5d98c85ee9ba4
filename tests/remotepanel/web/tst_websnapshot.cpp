// /snapshot.png without a window is the window's own picture: the panel drawn from the same
// artwork, LCD and lamp rules gives the same pixels as a grab of Form1 showing the same state.

#include "Form1.h"
#include "MyButton.h"
#include "WebFrontEnd.h"

#include <QTest>

using namespace remotepanel;

class tst_WebSnapshot : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameAsWindow_data()
    {
        QTest::addColumn<QByteArray>("upper");
        QTest::addColumn<QByteArray>("lower");
        QTest::addColumn<int>("lamps");
        QTest::newRow("home") << QByteArray("TQV318     Ready") << QByteArray("23.5\xdf" "C   Fw 1.04") << 1;
        QTest::newRow("pass") << QByteArray("PASS") << QByteArray("R 100.0\xf4") << 9;
        QTest::newRow("all lamps") << QByteArray("\xff\xff\xff") << QByteArray() << 0x1F;
        QTest::newRow("fault") << QByteArray("FAULT") << QByteArray("open probe") << 3;
        QTest::newRow("blank, no fault indication") << QByteArray() << QByteArray() << 0;
        QTest::newRow("bit 1 alone") << QByteArray("x") << QByteArray("y") << 2;
    }

    void sameAsWindow()
    {
        QFETCH(QByteArray, upper);
        QFETCH(QByteArray, lower);
        QFETCH(int, lamps);
        Form1 form;
        form.tmrComms().stop(); // no port here: the display is set by hand
        form.LcdLine1 = upper;
        form.LcdLine2 = lower;
        form.LampBits = int16_t(lamps);
        // The start-up shows the keys; without a port here only that part of it is done.
        for (MyButton *b : form.findChildren<MyButton *>()) {
            b->parentWidget()->show();
            b->show();
        }
        // ... and lays the lit lamps onto the unlit ones.
        for (int lamp = 0; lamp < 4; ++lamp)
            form.lampPicture(lamp, 1)->move(form.lampPicture(lamp, 0)->pos());
        form.DrawPanel();
        const QImage window = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage served =
            web::renderPanel({upper, lower, lamps, {}}).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(served.size(), window.size());
        int differing = 0;
        QRect where;
        for (int y = 0; y < window.height(); ++y)
            for (int x = 0; x < window.width(); ++x)
                if (window.pixel(x, y) != served.pixel(x, y)) {
                    ++differing;
                    where |= QRect(x, y, 1, 1);
                }
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ in (%2, %3) %4 x %5")
                                                .arg(differing).arg(where.x()).arg(where.y())
                                                .arg(where.width()).arg(where.height())));
    }
};

QTEST_MAIN(tst_WebSnapshot)
#include "tst_websnapshot.moc"
