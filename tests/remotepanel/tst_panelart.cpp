/*
 * Checks the pictures that PanelArt draws for the remote panel's controls, pixel by pixel and
 * without showing a window. Rows in the data slots hold a Picture, a function from device pixel
 * ratio to pixmap, so one test body can draw any control at the ratio it needs. The helpers
 * pressedFace, nav and lamp bind a control's state beforehand and leave just the ratio open. Other
 * tests set the pictures against the rectangles and window colour of PanelLayout, and the last one
 * checks that a repeated request shares one pixmap.
 */
#include "PanelArt.h"
#include "PanelLayout.h"

#include <QPainter>
#include <QTest>
#include <functional>

using namespace remotepanel;
namespace L = PanelLayout;

using Picture = std::function<QPixmap(qreal dpr)>;
// Lets QTest keep a Picture in a table column and QFETCH take it out again. The macro has to stand
// at global scope, outside any namespace.
Q_DECLARE_METATYPE(Picture)

class tst_PanelArt : public QObject
{
    Q_OBJECT

private slots:
    void picturesHaveTheirControlsSizes_data();
    void picturesHaveTheirControlsSizes();
    void statesLookDifferent_data();
    void statesLookDifferent();
    void padKeysDoNotOverlap_data();
    void padKeysDoNotOverlap();
    void faceIsPlainWhereTheKeypadFrameLies();
    void picturesAreCached();
};

namespace {

// Fixes the first argument of a two-state drawing function and leaves the ratio open. The captures
// are by value because the lambda is stored in the test table and called after the data slot has
// returned.
template <typename F> Picture pressedFace(F f, bool pressed)
{
    return [f, pressed](qreal dpr) { return f(pressed, dpr); };
}

Picture nav(int i, bool pressed)
{
    return [i, pressed](qreal dpr) { return PanelArt::navButton(i, pressed, dpr); };
}

Picture lamp(PanelArt::Lamp which, bool lit)
{
    return [which, lit](qreal dpr) { return PanelArt::lamp(which, lit, dpr); };
}

} // namespace

void tst_PanelArt::picturesHaveTheirControlsSizes_data()
{
    QTest::addColumn<Picture>("picture");
    QTest::addColumn<QSize>("size");

    // The explicit Picture(...) is needed: QTest checks a value's type against its column, and a
    // bare function pointer is not a Picture.
    QTest::newRow("instrument face") << Picture(PanelArt::instrumentFace) << QSize(665, 352);
    QTest::newRow("Image4") << Picture(PanelArt::lcdBezel) << QSize(388, 133);
    QTest::newRow("Image1") << Picture(PanelArt::lowerPanel) << QSize(625, 137);
    for (bool pressed : {false, true}) {
        const QByteArray state = pressed ? " pressed" : " normal";
        // The navigation keys take their expected size from the layout, so a changed rectangle in
        // PanelLayout must be matched by the drawing. The round buttons below are held to literal
        // sizes instead.
        for (int i = 0; i < 4; ++i)
            QTest::newRow("btnNav(" + QByteArray::number(i) + ")" + state)
                << nav(i, pressed) << L::btnNav[i].size();
        QTest::newRow("btnEnter" + state)
            << pressedFace(PanelArt::enterButton, pressed) << QSize(49, 49);
        QTest::newRow("btnEscape" + state)
            << pressedFace(PanelArt::escapeButton, pressed) << QSize(40, 40);
        QTest::newRow("btnStart" + state)
            << pressedFace(PanelArt::startButton, pressed) << QSize(60, 60);
        QTest::newRow("btnReset" + state)
            << pressedFace(PanelArt::resetButton, pressed) << QSize(60, 60);
        QTest::newRow("btnSetup" + state)
            << pressedFace(PanelArt::setupButton, pressed) << QSize(24, 24);
        QTest::newRow("btnExit" + state)
            << pressedFace(PanelArt::exitButton, pressed) << QSize(24, 24);
    }
    const std::pair<const char *, PanelArt::Lamp> lamps[] = {{"Nfail", PanelArt::Lamp::Nfail},
                                                             {"Pass", PanelArt::Lamp::Pass},
                                                             {"Pfail", PanelArt::Lamp::Pfail},
                                                             {"Fault", PanelArt::Lamp::Fault}};
    // Both states of a lamp must have the same size, so switching it cannot shift or crop the
    // picture.
    for (const auto &[name, which] : lamps) {
        QTest::newRow(QByteArray("imgLed") + name + "(0)") << lamp(which, false) << QSize(41, 41);
        QTest::newRow(QByteArray("imgLed") + name + "(1)") << lamp(which, true) << QSize(41, 41);
    }
    QTest::newRow("imgFaultSymbol") << Picture(PanelArt::faultSymbol) << QSize(33, 31);
    QTest::newRow("picture under Pass") << Picture(PanelArt::passSymbol) << QSize(24, 21);
    QTest::newRow("N-fail caption") << Picture(PanelArt::nfailCaption) << L::lblNfailCaption.size();
    QTest::newRow("P-fail caption") << Picture(PanelArt::pfailCaption) << L::lblPfailCaption.size();
}

void tst_PanelArt::picturesHaveTheirControlsSizes()
{
    QFETCH(Picture, picture);
    QFETCH(QSize, size);
    // Each row is drawn at both ratios. The 665 x 352 face must come out as 665 x 352 pixels at
    // 1.0 and 1330 x 704 at 2.0, while its device-independent size stays 665 x 352.
    for (qreal dpr : {1.0, 2.0}) {
        const QPixmap pm = picture(dpr);
        QCOMPARE(pm.devicePixelRatio(), dpr);
        QCOMPARE(pm.size(), size * dpr);
        QCOMPARE(pm.deviceIndependentSize(), QSizeF(size));
        // Drawn, not blank.
        const QImage img = pm.toImage();
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                inked += qAlpha(img.pixel(x, y)) > 128;
        // More than a fiftieth of the pixels must be over half opaque. A 40 x 40 button at ratio 1
        // has 1600 pixels, so it needs at least 33; the count is printed on failure.
        QVERIFY2(inked > img.width() * img.height() / 50, qPrintable(QString::number(inked)));
    }
}

void tst_PanelArt::statesLookDifferent_data()
{
    QTest::addColumn<Picture>("a");
    QTest::addColumn<Picture>("b");

    for (int i = 0; i < 4; ++i)
        QTest::newRow("btnNav(" + QByteArray::number(i) + ")") << nav(i, false) << nav(i, true);
    QTest::newRow("btnEnter") << pressedFace(PanelArt::enterButton, false)
                              << pressedFace(PanelArt::enterButton, true);
    QTest::newRow("btnEscape") << pressedFace(PanelArt::escapeButton, false)
                               << pressedFace(PanelArt::escapeButton, true);
    QTest::newRow("btnStart") << pressedFace(PanelArt::startButton, false)
                              << pressedFace(PanelArt::startButton, true);
    QTest::newRow("btnReset") << pressedFace(PanelArt::resetButton, false)
                              << pressedFace(PanelArt::resetButton, true);
    QTest::newRow("btnSetup") << pressedFace(PanelArt::setupButton, false)
                              << pressedFace(PanelArt::setupButton, true);
    QTest::newRow("btnExit") << pressedFace(PanelArt::exitButton, false)
                             << pressedFace(PanelArt::exitButton, true);
    // These pairs compare two controls in the same state, so that they cannot be mistaken for each
    // other. The pictures of a pair must be equally large, because the test compares them pixel by
    // pixel.
    QTest::newRow("Start and Reset")
        << pressedFace(PanelArt::startButton, false) << pressedFace(PanelArt::resetButton, false);
    QTest::newRow("Setup and Exit")
        << pressedFace(PanelArt::setupButton, false) << pressedFace(PanelArt::exitButton, false);
    // The enum value serves as a number in the row name, which keeps the four names distinct.
    // QTest copies the name, so the temporary byte array may go at the end of the statement.
    for (auto which : {PanelArt::Lamp::Nfail, PanelArt::Lamp::Pass, PanelArt::Lamp::Pfail,
                       PanelArt::Lamp::Fault})
        QTest::newRow(("lamp " + QByteArray::number(int(which)) + " lit and unlit").constData())
            << lamp(which, false) << lamp(which, true);
    QTest::newRow("Pass and Fault lit")
        << lamp(PanelArt::Lamp::Pass, true) << lamp(PanelArt::Lamp::Fault, true);
    QTest::newRow("Pass and N-fail lit")
        << lamp(PanelArt::Lamp::Pass, true) << lamp(PanelArt::Lamp::Nfail, true);
}

void tst_PanelArt::statesLookDifferent()
{
    QFETCH(Picture, a);
    QFETCH(Picture, b);
    // Differ over a visible part of the picture, not in a few stray pixels.
    const QImage ia = a(1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage ib = b(1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    // Must come before the loop, which uses the coordinates of the first image to read from both.
    QCOMPARE(ia.size(), ib.size());
    int differing = 0;
    for (int y = 0; y < ia.height(); ++y)
        for (int x = 0; x < ia.width(); ++x) {
            const QRgb p = ia.pixel(x, y), q = ib.pixel(x, y);
            // Sums the differences of the three colour channels and ignores alpha. A grey going
            // from 100 to 108 gives 3 x 8 = 24 and does not count yet; from 100 to 109 gives 27
            // and does.
            differing += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                             std::abs(qBlue(p) - qBlue(q)) >
                         24;
        }
    // More than a twentieth of the picture must differ: for a 41 x 41 lamp, 1681 / 20 = 84, so at
    // least 85 pixels.
    QVERIFY2(differing > ia.width() * ia.height() / 20, qPrintable(QString::number(differing)));
}

void tst_PanelArt::padKeysDoNotOverlap_data()
{
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<qreal>("dpr");
    QTest::newRow("normal at 1x") << false << 1.0;
    QTest::newRow("pressed at 2x") << true << 2.0;
}

void tst_PanelArt::padKeysDoNotOverlap()
{
    // The keypad's pictures overlap in their rectangles; their keys must not. Each key is drawn
    // at its place in fraKeypad, and no solid pixel may belong to two of them.
    QFETCH(bool, pressed);
    QFETCH(qreal, dpr);
    QList<std::pair<QRect, QPixmap>> keys;
    for (int i = 0; i < 4; ++i)
        keys.append({L::btnNav[i], PanelArt::navButton(i, pressed, dpr)});
    keys.append({L::btnEnter, PanelArt::enterButton(pressed, dpr)});
    keys.append({L::btnEscape, PanelArt::escapeButton(pressed, dpr)});

    QList<QImage> layers;
    for (const auto &[place, pm] : keys) {
        // One layer per key, each covering the whole keypad frame in device pixels. Drawn on a
        // shared image, the keys would blend and an overlap could no longer be told from a single
        // key.
        QImage layer(L::fraKeypad.size() * dpr, QImage::Format_ARGB32);
        layer.setDevicePixelRatio(dpr);
        // A new QImage has undefined contents, so the layer must be cleared before alpha is read
        // from it.
        layer.fill(Qt::transparent);
        // With the ratio set on the layer, the painter takes layout coordinates and scales them
        // itself. The temporary painter ends with this statement, before the layer is copied into
        // the list.
        QPainter(&layer).drawPixmap(place.topLeft(), pm);
        layers << layer;
    }
    const QSize s = layers[0].size();
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            int solid = 0;
            // Alpha above 160 counts as solid. Softer edge pixels of two neighbouring keys may
            // therefore share a place without failing the test.
            for (const QImage &l : std::as_const(layers))
                solid += qAlpha(l.pixel(x, y)) > 160;
            QVERIFY2(solid <= 1, qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
        }
    }
}

void tst_PanelArt::faceIsPlainWhereTheKeypadFrameLies()
{
    // fraKeypad is filled with the window colour: the face under it must be exactly that
    // colour, or the frame would show as a patch.
    for (qreal dpr : {1.0, 2.0}) {
        const QImage face = PanelArt::instrumentFace(dpr).toImage();
        // The layout rectangle in device pixels: at ratio 2 its position and size are both
        // doubled. QRect's right() and bottom() are the last pixels inside, hence the <= in the
        // loops.
        const QRect r(L::fraKeypad.topLeft() * dpr, L::fraKeypad.size() * dpr);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                QVERIFY2((face.pixel(x, y) | 0xff000000) == L::WindowColor,
                         qPrintable(QStringLiteral("(%1, %2) at %3x").arg(x).arg(y).arg(dpr)));
    }
}

void tst_PanelArt::picturesAreCached()
{
    // Keys repaint on every press: their pictures must come from the cache, not be redrawn.
    const QPixmap a = PanelArt::startButton(true, 2.0);
    const QPixmap b = PanelArt::startButton(true, 2.0);
    // Copies of one QPixmap share a cache key, whereas a newly drawn one gets another key even if
    // its pixels are equal. Equal keys thus prove that the second call drew nothing new.
    QCOMPARE(a.cacheKey(), b.cacheKey());
    // The ratio must be part of what the cache looks up, or a 1x screen would be handed the 2x
    // picture.
    QVERIFY(PanelArt::startButton(true, 1.0).cacheKey() != a.cacheKey());
}

// QPixmap needs a GUI application object, which the guiless main would not create.
QTEST_MAIN(tst_PanelArt)
#include "tst_panelart.moc"
