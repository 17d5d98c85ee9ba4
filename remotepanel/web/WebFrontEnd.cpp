#include "WebFrontEnd.h"

#include "WebAccess.h"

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

} // namespace remotepanel::web
