#include "LcdFont.h"
#include "LcdSurface.h"

#include <QTest>
#include <cmath>

using namespace remotepanel;

class tst_LcdSurface : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsEachByteAsItsGlyph_data();
    void showsEachByteAsItsGlyph();
    void dotsOnWholeDevicePixels_data();
    void dotsOnWholeDevicePixels();
    void wholePixelsWhereverTheWindowPlacesIt();
    void clearLeavesOnlyTheBackground();

private:
    QImage picture(const QByteArray &upper, const QByteArray &lower, qreal dpr);

    std::unique_ptr<QWidget> m_window;
    LcdSurface *m_lcd = nullptr;
};

namespace {

// The densities of common screens: 100 %, the two fractional scales desktops offer, and 200 %.
const qreal densities[] = {1.0, 1.25, 1.5, 2.0};

QByteArray scale(qreal dpr)
{
    return " at " + QByteArray::number(dpr) + "x";
}

QRgb pixel(const QImage &img, int x, int y)
{
    return img.pixel(x, y) | 0xff000000;
}

// Pixels of `img` (device pixels) that are not exactly `colour` inside `r`.
int pixelsNot(const QImage &img, const QRect &r, QRgb colour)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += pixel(img, x, y) != colour;
    return n;
}

int pixelsOf(const QImage &img, QRgb colour)
{
    return img.width() * img.height() - pixelsNot(img, img.rect(), colour);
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

// A grab of the real widget at the screen's density (CTest runs this test at each scale factor);
// at other densities the renderer the widget uses when its window moves to such a screen.
QImage tst_LcdSurface::picture(const QByteArray &upper, const QByteArray &lower, qreal dpr)
{
    m_lcd->setLines(upper, lower);
    if (qFuzzyCompare(dpr, m_lcd->devicePixelRatioF())) return m_lcd->grab().toImage();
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
    for (qreal dpr : densities) {
        const QByteArray at = scale(dpr);
        QTest::newRow("ascii" + at) << ascii << QByteArray("~}|{zyx0123") << dpr;
        QTest::newRow("codes above 127" + at) << high << QByteArray("\xFE\xAB\x91\xC7") << dpr;
        QTest::newRow("control codes" + at) << QByteArray("\x01\x10\x1F", 3) << QByteArray() << dpr;
        QTest::newRow("20 characters show 16" + at) << twenty << twenty << dpr;
        QTest::newRow("5 characters show 5" + at)
            << QByteArray("12345") << QByteArray("\xFF") << dpr;
        QTest::newRow("empty upper line" + at) << QByteArray() << QByteArray("\xFF\xFF") << dpr;
        QTest::newRow("both empty" + at) << QByteArray() << QByteArray() << dpr;
    }
}

// Every lit dot of every character is drawn, and nothing else: a dot that is not lit, a cell
// past the end of a short line and an empty line all stay the background colour.
void tst_LcdSurface::showsEachByteAsItsGlyph()
{
    QFETCH(QByteArray, upper);
    QFETCH(QByteArray, lower);
    QFETCH(qreal, dpr);

    const QImage img = picture(upper, lower, dpr);
    // A fractional density rounds the surface to whole pixels one way or the other.
    QVERIFY(std::abs(img.width() - LcdSurface::Width * dpr) < 1);
    QVERIFY(std::abs(img.height() - LcdSurface::Height * dpr) < 1);

    const QByteArray lines[] = {upper.left(16), lower.left(16)};
    int litDots = 0;
    QRect dot;
    for (int l = 0; l < LcdSurface::LineCount; ++l) {
        for (int cell = 0; cell < lines[l].size(); ++cell) {
            const LcdFont::Glyph &g = LcdFont::glyph(quint8(lines[l][cell]));
            for (int row = 0; row < LcdFont::Rows; ++row) {
                for (int col = 0; col < LcdFont::Columns; ++col) {
                    dot = LcdSurface::dotPixels(l, cell, row, col, dpr);
                    const bool lit = LcdFont::isLit(g, row, col);
                    litDots += lit;
                    QVERIFY2(pixelsNot(img, dot,
                                       lit ? LcdSurface::LitColor : LcdSurface::BackgroundColor) ==
                                 0,
                             qPrintable(where(l, cell, row, col)));
                }
            }
        }
    }
    // Whole dots and nothing between them: every pixel is background or lit, and the lit ones
    // are exactly the lit dots.
    const int lit = pixelsOf(img, LcdSurface::LitColor);
    QCOMPARE(lit + pixelsOf(img, LcdSurface::BackgroundColor), img.width() * img.height());
    QCOMPARE(lit, litDots * dot.width() * dot.height());
}

void tst_LcdSurface::dotsOnWholeDevicePixels_data()
{
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<QSize>("pitch"); // device pixels from one dot to the next
    QTest::addColumn<QSize>("size");  // device pixels of one dot
    // 2x keeps the grid it always had; the others are the closest grid of whole pixels with
    // a gap of at least one pixel between dots.
    QTest::newRow("1x") << 1.0 << QSize(3, 4) << QSize(2, 3);
    QTest::newRow("1.25x") << 1.25 << QSize(4, 5) << QSize(3, 4);
    QTest::newRow("1.5x") << 1.5 << QSize(5, 6) << QSize(4, 5);
    QTest::newRow("2x") << 2.0 << QSize(7, 9) << QSize(6, 8);
}

void tst_LcdSurface::dotsOnWholeDevicePixels()
{
    QFETCH(qreal, dpr);
    QFETCH(QSize, pitch);
    QFETCH(QSize, size);

    // Full blocks in every cell: each dot must be a solid rectangle of the same size, its
    // neighbours one pitch away with background between, all inside the cell's place.
    const QImage img = picture(QByteArray(16, '\xFF'), QByteArray(16, '\xFF'), dpr);
    for (int l = 0; l < LcdSurface::LineCount; ++l) {
        for (int cell = 0; cell < LcdSurface::CharsPerLine; ++cell) {
            const QRect box =
                LcdSurface::cellRect(l, cell).adjusted(-0.5, -0.5, 0.5, 0.5).toAlignedRect();
            const QRectF area(QPointF(box.topLeft()) * dpr, QSizeF(box.size()) * dpr);
            for (int row = 0; row < LcdFont::Rows; ++row) {
                for (int col = 0; col < LcdFont::Columns; ++col) {
                    const QRect d = LcdSurface::dotPixels(l, cell, row, col, dpr);
                    QCOMPARE(d.size(), size);
                    QVERIFY2(area.contains(QRectF(d)), qPrintable(where(l, cell, row, col)));
                    QCOMPARE(pixelsNot(img, d, LcdSurface::LitColor), 0);
                    if (col + 1 < LcdFont::Columns) {
                        const QRect next = LcdSurface::dotPixels(l, cell, row, col + 1, dpr);
                        QCOMPARE(next.left() - d.left(), pitch.width());
                        QCOMPARE(pixel(img, d.right() + 1, d.center().y()),
                                 LcdSurface::BackgroundColor);
                    }
                    if (row + 1 < LcdFont::Rows) {
                        const QRect below = LcdSurface::dotPixels(l, cell, row + 1, col, dpr);
                        QCOMPARE(below.top() - d.top(), pitch.height());
                        QCOMPARE(pixel(img, d.center().x(), d.bottom() + 1),
                                 LcdSurface::BackgroundColor);
                    }
                }
            }
        }
    }
    const int dots =
        LcdSurface::LineCount * LcdSurface::CharsPerLine * LcdFont::Rows * LcdFont::Columns;
    QCOMPARE(pixelsOf(img, LcdSurface::LitColor), dots * size.width() * size.height());
    QCOMPARE(pixelsOf(img, LcdSurface::LitColor) + pixelsOf(img, LcdSurface::BackgroundColor),
             img.width() * img.height());
}

// In the panel the surface sits at (64, 49) of the window, which at 1.25x is no whole device
// pixel: the window's picture must still show whole dots.
void tst_LcdSurface::wholePixelsWhereverTheWindowPlacesIt()
{
    m_lcd->move(25, 25);
    m_lcd->setLines(QByteArray(16, '\xFF'), "A");
    const QImage img = m_window->grab().toImage();
    const qreal dpr = img.devicePixelRatio();
    // The pixels wholly inside the surface; those it shares with the window's edge are blends.
    const QRect lcd(QPoint(std::ceil(25 * dpr), std::ceil(25 * dpr)),
                    QPoint(std::floor((25 + LcdSurface::Width) * dpr) - 1,
                           std::floor((25 + LcdSurface::Height) * dpr) - 1));
    const QImage part = img.copy(lcd);
    const int lit = pixelsOf(part, LcdSurface::LitColor);
    QCOMPARE(lit + pixelsOf(part, LcdSurface::BackgroundColor), part.width() * part.height());
    const QRect dot = LcdSurface::dotPixels(0, 0, 0, 0, dpr);
    const int dots = 16 * LcdFont::Rows * LcdFont::Columns + 18; // 18: the dots of "A"
    QCOMPARE(lit, dots * dot.width() * dot.height());
}

void tst_LcdSurface::clearLeavesOnlyTheBackground()
{
    m_lcd->setLines(QByteArray(16, '\x84'), QByteArray(16, '\x84'));
    QImage img = m_lcd->grab().toImage();
    QVERIFY(pixelsOf(img, LcdSurface::LitColor) > 0);
    m_lcd->clear();
    img = m_lcd->grab().toImage();
    QCOMPARE(pixelsOf(img, LcdSurface::BackgroundColor), img.width() * img.height());
    QCOMPARE(m_lcd->line(0), QByteArray());
    QCOMPARE(m_lcd->line(1), QByteArray());
}

QTEST_MAIN(tst_LcdSurface)
#include "tst_lcdsurface.moc"
