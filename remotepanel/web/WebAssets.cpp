/*
 * Turns the window's own drawing code and geometry into JSON and PNG for the page. One static
 * list, pieces(), feeds both layoutJson() and artPng(), so a name announced in the layout can be
 * asked for as a picture. lcdJson() works apart from that list and asks LcdFont and LcdSurface
 * instead. The picture cache is a plain static map without a lock, so calls have to come from one
 * thread.
 */
#include "WebAssets.h"

#include "LcdFont.h"
#include "LcdSurface.h"
#include "PanelArt.h"
#include "PanelLayout.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <functional>
#include <map>

namespace remotepanel::web {

namespace {

using Source = std::function<QPixmap(qreal)>;
namespace L = PanelLayout;

// Gives [x, y, width, height]. The offset moves a rectangle that is relative to a frame into
// window coordinates.
QJsonArray rect(const QRect &r, QPoint offset = {})
{
    const QRect m = r.translated(offset);
    return {m.x(), m.y(), m.width(), m.height()};
}

// QColor::name() writes #rrggbb and leaves the alpha out.
QString colour(QRgb c)
{
    return QColor::fromRgb(c).name();
}

// One picture of the window. It holds a function instead of pixels, so nothing is drawn until
// artPng() calls source with a density.
struct Piece
{
    QString name;
    QRect place; // in the window
    Source source;
};

// Everything the window shows, in the window's coordinates, bottom first.
const std::vector<Piece> &pieces()
{
    using namespace PanelArt;
    // Built on the first call and kept, so the returned reference stays valid for the program's
    // life.
    static const std::vector<Piece> all = [] {
        // Most rectangles in PanelLayout are relative to a frame; these corners shift them. The
        // face, setup and exit entries are used without a shift.
        const QPoint f1 = L::Frame1.topLeft(), f2 = L::Frame2.topLeft(),
                     kp = L::fraKeypad.topLeft();
        std::vector<Piece> v = {
            {QStringLiteral("face"), QRect(QPoint(0, 0), L::WindowSize), instrumentFace},
            {QStringLiteral("bezel"), L::Image4.translated(f1), lcdBezel},
            {QStringLiteral("lower"), L::Image1.translated(f2), lowerPanel},
            {QStringLiteral("lamp-nfail-0"), L::imgLedNfail.translated(f2), [](qreal d) { return lamp(Lamp::Nfail, false, d); }},
            {QStringLiteral("lamp-nfail-1"), L::imgLedNfail.translated(f2), [](qreal d) { return lamp(Lamp::Nfail, true, d); }},
            {QStringLiteral("lamp-pass-0"), L::imgLedPass.translated(f2), [](qreal d) { return lamp(Lamp::Pass, false, d); }},
            {QStringLiteral("lamp-pass-1"), L::imgLedPass.translated(f2), [](qreal d) { return lamp(Lamp::Pass, true, d); }},
            {QStringLiteral("lamp-pfail-0"), L::imgLedPfail.translated(f2), [](qreal d) { return lamp(Lamp::Pfail, false, d); }},
            {QStringLiteral("lamp-pfail-1"), L::imgLedPfail.translated(f2), [](qreal d) { return lamp(Lamp::Pfail, true, d); }},
            {QStringLiteral("lamp-fault-0"), L::imgLedFault.translated(f2), [](qreal d) { return lamp(Lamp::Fault, false, d); }},
            {QStringLiteral("lamp-fault-1"), L::imgLedFault.translated(f2), [](qreal d) { return lamp(Lamp::Fault, true, d); }},
            {QStringLiteral("fault-symbol"), L::imgFaultSymbol.translated(f2), faultSymbol},
            {QStringLiteral("pass-symbol"), L::imgPassSymbol.translated(f2), passSymbol},
            {QStringLiteral("nfail-caption"), L::lblNfailCaption.translated(f2), nfailCaption},
            {QStringLiteral("pfail-caption"), L::lblPfailCaption.translated(f2), pfailCaption},
        };
        // Keys: a normal and a pressed picture each.
        const char *navNames[4] = {"up", "down", "left", "right"};
        // Adds two entries at the same place, for example key-up-0 and key-up-1, where the last
        // digit is the pressed flag. The inner lambda copies face and pressed because it outlives
        // this call.
        const auto addKey = [&](const char *key, QRect place,
                                std::function<QPixmap(bool, qreal)> face) {
            for (int pressed = 0; pressed < 2; ++pressed)
                v.push_back({QStringLiteral("key-%1-%2").arg(QLatin1String(key)).arg(pressed),
                             place, [face, pressed](qreal d) { return face(pressed, d); }});
        };
        // The index ties three tables together: navNames, btnNav and navButton() must keep the
        // same order, or a name would get another arrow's place or picture.
        for (int i = 0; i < 4; ++i)
            addKey(navNames[i], L::btnNav[i].translated(kp),
                   [i](bool p, qreal d) { return navButton(i, p, d); });
        addKey("enter", L::btnEnter.translated(kp), enterButton);
        addKey("escape", L::btnEscape.translated(kp), escapeButton);
        addKey("reset", L::btnReset.translated(f2), resetButton);
        addKey("start", L::btnStart.translated(f2), startButton);
        addKey("setup", L::btnSetup, setupButton);
        addKey("exit", L::btnExit, exitButton);
        return v;
    }();
    return all;
}

} // namespace

// Rounds to quarters, then clamps: 1.3 becomes 5.2, rounds to 5 and gives 1.25; 0.5 is raised to 1
// and 9 is cut to 4. That leaves 13 possible results.
qreal clampedDensity(const QString &text)
{
    bool ok = false;
    const double d = text.toDouble(&ok);
    // Written as !(d > 0) so that a NaN, which compares false with everything, also falls back to
    // 1.
    if (!ok || !(d > 0)) return 1;
    // Quarter steps from 1 to 4: what screens use, and a bounded number of pictures to cache.
    return std::clamp(std::round(d * 4) / 4, 1.0, 4.0);
}

QByteArray lcdJson(qreal dpr)
{
    // All 256 codes are sent, so every byte a display line can hold has a glyph at its own index.
    QJsonArray glyphs;
    for (int code = 0; code < 256; ++code) {
        QJsonArray rows;
        for (quint8 row : LcdFont::glyph(quint8(code)))
            rows.append(int(row));
        glyphs.append(rows);
    }
    QJsonArray cells;
    for (int line = 0; line < LcdSurface::LineCount; ++line) {
        QJsonArray row;
        for (int cell = 0; cell < LcdSurface::CharsPerLine; ++cell)
            row.append(rect(LcdSurface::dotPixels(line, cell, 0, 0, dpr)));
        cells.append(row);
    }
    // Dots (0,0) and (1,1) of the first cell are one step apart in both directions, so their
    // difference gives both pitches: corners at (10,10) and (13,14) would give [3, 4].
    const QRect first = LcdSurface::dotPixels(0, 0, 0, 0, dpr);
    const QRect next = LcdSurface::dotPixels(0, 0, 1, 1, dpr);
    // Two scales meet here: width, height and place do not depend on dpr, while pitch, dot and
    // cells are in device pixels.
    const QJsonObject o{
        {QLatin1String("dpr"), dpr},
        {QLatin1String("width"), LcdSurface::Width},
        {QLatin1String("height"), LcdSurface::Height},
        {QLatin1String("place"), rect(L::picLCD, L::Frame1.topLeft())},
        {QLatin1String("background"), colour(LcdSurface::BackgroundColor)},
        {QLatin1String("lit"), colour(LcdSurface::LitColor)},
        {QLatin1String("columns"), LcdFont::Columns},
        {QLatin1String("rows"), LcdFont::Rows},
        {QLatin1String("charsPerLine"), LcdSurface::CharsPerLine},
        {QLatin1String("pitch"), QJsonArray{next.x() - first.x(), next.y() - first.y()}},
        {QLatin1String("dot"), QJsonArray{first.width(), first.height()}},
        // Each cell's first dot, [line][cell] = [x, y, w, h] in device pixels.
        {QLatin1String("cells"), cells},
        {QLatin1String("glyphs"), glyphs},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray layoutJson()
{
    // The array keeps the order of pieces(), which is the stacking order.
    QJsonArray list;
    for (const Piece &p : pieces())
        list.append(QJsonObject{{QLatin1String("name"), p.name},
                                {QLatin1String("place"), rect(p.place)}});
    const QJsonObject o{
        {QLatin1String("size"), QJsonArray{L::WindowSize.width(), L::WindowSize.height()}},
        {QLatin1String("colour"), colour(L::WindowColor)},
        {QLatin1String("pieces"), list},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> artPng(const QString &name, qreal dpr)
{
    // Drawing is the slow part; a page load asks for every picture once per density.
    static std::map<std::pair<QString, qreal>, QByteArray> cache;
    // Comparing densities exactly works for values from clampedDensity(), since quarters have an
    // exact binary form. Unrounded values would each add an entry.
    const auto key = std::make_pair(name, dpr);
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
    for (const Piece &p : pieces()) {
        if (name != p.name) continue;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        p.source(dpr).toImage().save(&buffer, "PNG");
        return cache[key] = png;
    }
    // An unknown name leaves the cache as it was, so made-up names cannot make it grow.
    return std::nullopt;
}

} // namespace remotepanel::web
