#include "LcdFont.h"
#include "LcdSurface.h"

#include <QTest>

using namespace remotepanel;

class tst_LcdSurface : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsEachByteAsItsGlyph_data();
    void showsEachByteAsItsGlyph();
    void clearLeavesOnlyUnlitDots();
    void dotsAreSharpAtTwiceTheDensity();

private:
    QImage picture(const QByteArray &upper, const QByteArray &lower, qreal dpr);

    std::unique_ptr<QWidget> m_window;
    LcdSurface *m_lcd = nullptr;
};

namespace {

QRgb pixelAt(const QImage &img, QPointF logical)
{
    const qreal dpr = img.devicePixelRatio();
    return img.pixel(int(logical.x() * dpr), int(logical.y() * dpr)) | 0xff000000;
}

bool isLit(QRgb c)
{
    return qRed(c) > 160 && qGreen(c) > 160;
}

// Lit pixels in the logical rectangle `r` of `img`.
int litPixels(const QImage &img, const QRectF &r)
{
    const qreal dpr = img.devicePixelRatio();
    int n = 0;
    for (int y = int(r.top() * dpr); y < int(r.bottom() * dpr); ++y)
        for (int x = int(r.left() * dpr); x < int(r.right() * dpr); ++x)
            n += isLit(img.pixel(x, y));
    return n;
}

QString where(int line, int cell, int row, int column)
{
    return QStringLiteral("line %1 cell %2 dot (%3, %4)").arg(line).arg(cell).arg(row).arg(column);
}

} // namespace

void tst_LcdSurface::init()
{
    m_window = std::make_unique<QWidget>();
    m_lcd = new LcdSurface(m_window.get());
    m_lcd->move(24, 24);
    m_window->resize(400, 140);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_LcdSurface::cleanup()
{
    m_window.reset();
}

// The real widget at the screen's density; at other densities the same renderer the widget uses
// when the window moves to such a screen.
QImage tst_LcdSurface::picture(const QByteArray &upper, const QByteArray &lower, qreal dpr)
{
    m_lcd->setLines(upper, lower);
    if (dpr == m_lcd->devicePixelRatioF()) return m_lcd->grab().toImage();
    return LcdSurface::render(m_lcd->line(0), m_lcd->line(1), dpr);
}

void tst_LcdSurface::showsEachByteAsItsGlyph_data()
{
    QTest::addColumn<QByteArray>("upper");
    QTest::addColumn<QByteArray>("lower");
    QTest::addColumn<qreal>("dpr");

    const QByteArray ascii = "Set U= 230.0 V";
    const QByteArray high = "\xDF\xB5\x84\xFF\x9B\xE4\x80\xC4\xA0\xB0";
    const QByteArray twenty = "ABCDEFGHIJKLMNOPQRST";
    for (qreal dpr : {1.0, 2.0}) {
        const QByteArray at = " at " + QByteArray::number(dpr) + "x";
        QTest::newRow("ascii" + at) << ascii << QByteArray("~}|{zyx0123") << dpr;
        QTest::newRow("codes above 127" + at) << high << QByteArray("\xFE\xAB\x91\xC7") << dpr;
        QTest::newRow("control codes" + at) << QByteArray("\x01\x10\x1F", 3) << QByteArray() << dpr;
        QTest::newRow("20 characters show 16" + at) << twenty << twenty << dpr;
        QTest::newRow("5 characters show 5" + at)
            << QByteArray("12345") << QByteArray("\xFF") << dpr;
        QTest::newRow("both empty" + at) << QByteArray() << QByteArray() << dpr;
    }
}

void tst_LcdSurface::showsEachByteAsItsGlyph()
{
    QFETCH(QByteArray, upper);
    QFETCH(QByteArray, lower);
    QFETCH(qreal, dpr);

    const QImage img = picture(upper, lower, dpr);
    QCOMPARE(img.size(), QSize(LcdSurface::Width, LcdSurface::Height) * dpr);

    const QByteArray lines[] = {upper, lower};
    for (int l = 0; l < LcdSurface::LineCount; ++l) {
        for (int cell = 0; cell < LcdSurface::CharsPerLine; ++cell) {
            const bool hasChar = cell < lines[l].size();
            const LcdFont::Glyph &g = LcdFont::glyph(hasChar ? quint8(lines[l][cell]) : ' ');
            for (int row = 0; row < LcdFont::Rows; ++row) {
                for (int col = 0; col < LcdFont::Columns; ++col) {
                    const QRgb c = pixelAt(img, LcdSurface::dotRect(l, cell, row, col).center());
                    if (LcdFont::isLit(g, row, col))
                        QVERIFY2(c == LcdSurface::LitColor, qPrintable(where(l, cell, row, col)));
                    else
                        QVERIFY2(!isLit(c) && qBlue(c) == 255,
                                 qPrintable(where(l, cell, row, col)));
                }
            }
            // Between two cells the surface shows its own background.
            const QRectF r = LcdSurface::cellRect(l, cell);
            QCOMPARE(pixelAt(img, {r.right() + 1.5, r.center().y()}), LcdSurface::BackgroundColor);
        }
        // Nothing beyond the sixteenth cell, however long the line.
        const QRectF last = LcdSurface::cellRect(l, LcdSurface::CharsPerLine - 1);
        QCOMPARE(litPixels(img, QRectF(last.right() + 0.5, last.top(),
                                       LcdSurface::Width - last.right() - 0.5, last.height())),
                 0);
    }
    QCOMPARE(pixelAt(img, {2, 2}), LcdSurface::BackgroundColor);
    QCOMPARE(pixelAt(img, {LcdSurface::Width - 2, LcdSurface::Height - 2}),
             LcdSurface::BackgroundColor);
}

void tst_LcdSurface::clearLeavesOnlyUnlitDots()
{
    m_lcd->setLines(QByteArray(16, '\x84'), QByteArray(16, '\x84'));
    QVERIFY(litPixels(m_lcd->grab().toImage(), m_lcd->rect()) > 0);
    m_lcd->clear();
    QCOMPARE(litPixels(m_lcd->grab().toImage(), m_lcd->rect()), 0);
    QCOMPARE(m_lcd->line(0), QByteArray());
    QCOMPARE(m_lcd->line(1), QByteArray());
}

void tst_LcdSurface::dotsAreSharpAtTwiceTheDensity()
{
    // Full blocks: at twice the density the hairline between two lit dots is its own device
    // pixel of background, which an enlarged 1x picture would have smeared into the dots.
    const QImage img = LcdSurface::render(QByteArray(16, '\x84'), QByteArray(), 2.0);
    for (int col = 0; col + 1 < LcdFont::Columns; ++col) {
        const QRectF a = LcdSurface::dotRect(0, 3, 2, col);
        const QRectF b = LcdSurface::dotRect(0, 3, 2, col + 1);
        const int gapX = int(a.right() * 2);
        QCOMPARE(int(b.left() * 2) - gapX, 1);
        QCOMPARE(img.pixel(gapX, int(a.center().y() * 2)) | 0xff000000,
                 LcdSurface::BackgroundColor);
        QCOMPARE(img.pixel(gapX - 1, int(a.center().y() * 2)) | 0xff000000, LcdSurface::LitColor);
        QCOMPARE(img.pixel(gapX + 1, int(a.center().y() * 2)) | 0xff000000, LcdSurface::LitColor);
    }
}

QTEST_MAIN(tst_LcdSurface)
#include "tst_lcdsurface.moc"
