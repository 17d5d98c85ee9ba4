#include "WebFrontEnd.h"

#include "LcdSurface.h"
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
    QImage image(L::WindowSize * dpr, QImage::Format_RGB32);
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
    for (int i = 0; i < 4; ++i)
        at(L::btnNav[i], kp, navButton(i, false, dpr));
    at(L::btnEnter, kp, enterButton(false, dpr));
    at(L::btnEscape, kp, escapeButton(false, dpr));
    at(L::btnReset, f2, resetButton(false, dpr));
    at(L::btnStart, f2, startButton(false, dpr));
    at(L::btnSetup, {}, setupButton(false, dpr));
    at(L::btnExit, {}, exitButton(false, dpr));
    const int b = d.lampBits;
    at(L::imgLedNfail, f2, lamp(Lamp::Nfail, b & 4, dpr));
    at(L::imgLedPass, f2, lamp(Lamp::Pass, b & 8, dpr));
    at(L::imgLedPfail, f2, lamp(Lamp::Pfail, b & 16, dpr));
    if (b & 1) {
        at(L::imgLedFault, f2, lamp(Lamp::Fault, (b & 3) == 3, dpr));
        at(L::imgFaultSymbol, f2, faultSymbol(dpr));
    }
    at(L::imgPassSymbol, f2, passSymbol(dpr));
    at(L::lblNfailCaption, f2, nfailCaption(dpr));
    at(L::lblPfailCaption, f2, pfailCaption(dpr));
    return image;
}

} // namespace remotepanel::web
