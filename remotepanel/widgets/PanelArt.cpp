/*
 * Gives each panel picture a cache name, a size from PanelLayout and an ArtDraw routine, and
 * leaves the rest to cached(). That helper looks up the name and ratio in one process-wide hash
 * and calls ArtKit::render on a miss, so a repeated request costs a lookup. The hash has no lock,
 * which ties these functions to one thread. A picture that varies by state or index carries both
 * in its name; otherwise the first variant drawn would be returned for the others.
 */
#include "PanelArt.h"

#include "ArtDraw.h"
#include "ArtKit.h"
#include "PanelLayout.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>

namespace remotepanel::PanelArt {

namespace L = PanelLayout;

namespace {

// Pictures are small and few (about 7 MB for the whole set at a ratio of 2), and a cache that
// evicted them would redraw gradients and shadows in the middle of a paint: keep them all.
QPixmap cached(const QString &name, QSize size, qreal dpr,
               const std::function<void(QPainter &)> &draw)
{
    static QHash<QString, QPixmap> cache;
    // Pixmaps must go before the application does, not at static destruction.
    static const bool cleanupRegistered = [] {
        // The flag's initialiser runs once, on the first call, so the routine is registered a
        // single time. The lambda needs no capture because the hash is static.
        qAddPostRoutine([] { cache.clear(); });
        return true;
    }();
    Q_UNUSED(cleanupRegistered);
    const QString key = name + QLatin1Char('@') + QString::number(dpr);
    const auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    return *cache.insert(key, ArtKit::render(size, dpr, draw));
}

QString faceName(const char *name, bool pressed)
{
    return QLatin1String(name) + (pressed ? QLatin1String("/down") : QLatin1String("/up"));
}

} // namespace

QPixmap instrumentFace(qreal dpr)
{
    return cached(QStringLiteral("face"), L::WindowSize, dpr, ArtDraw::instrumentFace);
}

QPixmap lcdBezel(qreal dpr)
{
    return cached(QStringLiteral("bezel"), L::Image4.size(), dpr, ArtDraw::lcdBezel);
}

QPixmap lowerPanel(qreal dpr)
{
    return cached(QStringLiteral("lower"), L::Image1.size(), dpr, ArtDraw::lowerPanel);
}

QPixmap navButton(int index, bool pressed, qreal dpr)
{
    // The index goes straight into the four-element btnNav, so callers must pass 0 to 3.
    Q_ASSERT(index >= 0 && index < 4);
    return cached(faceName("nav", pressed) + QString::number(index), L::btnNav[index].size(), dpr,
                  [=](QPainter &p) { ArtDraw::navButton(p, index, pressed); });
}

QPixmap enterButton(bool pressed, qreal dpr)
{
    return cached(faceName("enter", pressed), L::btnEnter.size(), dpr,
                  [=](QPainter &p) { ArtDraw::enterButton(p, pressed); });
}

QPixmap escapeButton(bool pressed, qreal dpr)
{
    return cached(faceName("escape", pressed), L::btnEscape.size(), dpr,
                  [=](QPainter &p) { ArtDraw::escapeButton(p, pressed); });
}

QPixmap startButton(bool pressed, qreal dpr)
{
    return cached(faceName("start", pressed), L::btnStart.size(), dpr,
                  [=](QPainter &p) { ArtDraw::startButton(p, pressed); });
}

QPixmap resetButton(bool pressed, qreal dpr)
{
    return cached(faceName("reset", pressed), L::btnReset.size(), dpr,
                  [=](QPainter &p) { ArtDraw::resetButton(p, pressed); });
}

QPixmap setupButton(bool pressed, qreal dpr)
{
    return cached(faceName("setup", pressed), L::btnSetup.size(), dpr,
                  [=](QPainter &p) { ArtDraw::setupButton(p, pressed); });
}

QPixmap exitButton(bool pressed, qreal dpr)
{
    return cached(faceName("exit", pressed), L::btnExit.size(), dpr,
                  [=](QPainter &p) { ArtDraw::exitButton(p, pressed); });
}

QPixmap lamp(Lamp which, bool lit, qreal dpr)
{
    // The Pass lamp's rectangle gives the size for all four lamps, which PanelLayout keeps at 41 x
    // 41. A lit Pass lamp at ratio 2 gets the key "lamp/1/1@2".
    return cached(QStringLiteral("lamp/%1/%2").arg(int(which)).arg(lit), L::imgLedPass.size(), dpr,
                  [=](QPainter &p) { ArtDraw::lamp(p, which, lit); });
}

QPixmap faultSymbol(qreal dpr)
{
    return cached(QStringLiteral("fault"), L::imgFaultSymbol.size(), dpr, ArtDraw::faultSymbol);
}

QPixmap passSymbol(qreal dpr)
{
    return cached(QStringLiteral("pass"), L::imgPassSymbol.size(), dpr, ArtDraw::passSymbol);
}

QPixmap nfailCaption(qreal dpr)
{
    return cached(QStringLiteral("nfail"), L::lblNfailCaption.size(), dpr, ArtDraw::nfailCaption);
}

QPixmap pfailCaption(qreal dpr)
{
    return cached(QStringLiteral("pfail"), L::lblPfailCaption.size(), dpr, ArtDraw::pfailCaption);
}

} // namespace remotepanel::PanelArt
