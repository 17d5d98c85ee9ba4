#pragma once

// The web front end as the program starts it: the token, the listening socket, the line that
// tells the user where to point a browser.

#include "WebServer.h"

#include <memory>

namespace remotepanel::web {

// Listens and prints the address with the token on standard output. nullptr, after saying why
// on standard error, when it cannot listen.
std::unique_ptr<WebServer> startWebFrontEnd(PanelSource &panel, const QHostAddress &address,
                                            quint16 port, bool viewOpen);

} // namespace remotepanel::web
