#include "WebFrontEnd.h"

#include "LcdSurface.h"
#include "MyButton.h"
#include "PanelArt.h"
#include "PanelLayout.h"
#include "WebAccess.h"

#include <QPainter>
#include <cstdio>

namespace remotepanel::web {

std::unique_ptr<WebServer> startWebFrontEnd(PanelSource &panel, const QHostAddress &address,
                                            quint16 port, bool viewOpen)
{
    WebSettings settings;
    settings.address = address;
    settings.port = port;
    settings.viewOpen = viewOpen;
    QString why;
    settings.token = storedToken(&why);
    if (settings.token.isEmpty()) {
        std::fprintf(stderr,
                     "remotepanel: the web token cannot be kept (%s); this run's token holds "
                     "until it ends\n",
                     qPrintable(why));
        settings.token = newToken();
    }
    auto server = std::make_unique<WebServer>(panel, settings);
    const QString problem = server->listen();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "remotepanel: %s\n", qPrintable(problem));
        return nullptr;
    }
    // The token goes to the terminal that started the panel and nowhere else; in the address's
    // fragment it stays in the browser and is never sent to a server.
    std::printf("remotepanel: web panel at %s#token=%s\n", qPrintable(server->url()),
                settings.token.constData());
    std::fflush(stdout);
    return server;
}

QImage renderPanel(const DisplayState &d, qreal dpr)
{
    namespace L = PanelLayout;
    using namespace PanelArt;
    QImage image(L::WindowSize * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(L::WindowColor);
    QPainter p(&image);
    const QPoint f1 = L::Frame1.topLeft(), f2 = L::Frame2.topLeft(), kp = L::fraKeypad.topLeft();
    const auto at = [&](const QRect &r, QPoint o, const QPixmap &pm) {
        p.drawPixmap(r.translated(o).topLeft(), pm);
    };
    at(QRect(QPoint(), L::WindowSize), {}, instrumentFace(dpr));
    at(L::Image4, f1, lcdBezel(dpr));
    p.save();
    p.translate(L::picLCD.translated(f1).topLeft());
    LcdSurface::paint(p, d.upper.left(16), d.lower.left(16));
    p.restore();
    at(L::Image1, f2, lowerPanel(dpr));
    // A key is cut to the shape the window's button gives it.
    const auto key = [&](const QRect &r, QPoint o, MyButton::PictureSource source) {
        MyButton b;
        b.setGeometry(r);
        b.setPictures(source);
        const QPoint place = r.translated(o).topLeft();
        p.save();
        if (!b.mask().isEmpty()) p.setClipRegion(b.mask().translated(place));
        p.drawPixmap(place, source(false, dpr));
        p.restore();
    };
    for (int i = 0; i < 4; ++i)
        key(L::btnNav[i], kp, [i](bool down, qreal d) { return navButton(i, down, d); });
    key(L::btnEnter, kp, enterButton);
    key(L::btnEscape, kp, escapeButton);
    key(L::btnSetup, {}, setupButton);
    key(L::btnExit, {}, exitButton);
    key(L::btnReset, f2, resetButton);
    key(L::btnStart, f2, startButton);
    const int b = d.lampBits;
    // As in the window, a lit lamp's picture lies on its unlit one.
    const auto lampAt = [&](const QRect &r, Lamp which, bool unlit, bool lit) {
        if (unlit) at(r, f2, lamp(which, false, dpr));
        if (lit) at(r, f2, lamp(which, true, dpr));
    };
    lampAt(L::imgLedNfail, Lamp::Nfail, true, b & 4);
    lampAt(L::imgLedPass, Lamp::Pass, true, b & 8);
    lampAt(L::imgLedPfail, Lamp::Pfail, true, b & 16);
    lampAt(L::imgLedFault, Lamp::Fault, b & 1, (b & 3) == 3);
    if (b & 1) at(L::imgFaultSymbol, f2, faultSymbol(dpr));
    at(L::imgPassSymbol, f2, passSymbol(dpr));
    at(L::lblNfailCaption, f2, nfailCaption(dpr));
    at(L::lblPfailCaption, f2, pfailCaption(dpr));
    return image;
}

} // namespace remotepanel::web
