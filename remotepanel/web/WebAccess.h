#pragma once

// Who may do what over the web: the operating token and the origin of a WebSocket.

#include <QByteArray>
#include <QHostAddress>
#include <QString>

namespace remotepanel::web {

// A fresh random token, 32 characters of base64url (192 bits).
QByteArray newToken();
// The stored token, made and stored on first use (the settings file is then readable by its
// owner only). Empty, with the reason, when none can be kept.
QByteArray storedToken(QString *why);

// Compares in constant time for tokens of the same length.
bool tokenMatches(const QByteArray &given, const QByteArray &token);

// Whether a request that came with Host `host` may be served: a server on loopback insists on a
// loopback name, which DNS rebinding cannot fake, so a page of another site that has its name
// point at 127.0.0.1 still reaches nothing.
bool hostAllowed(const QString &host, const QHostAddress &listening);

// Whether a WebSocket whose handshake came with Host `host` and Origin `origin` may be served.
// Browsers always send Origin: it must name the page's own place, so a page of another site
// cannot drive the panel. Clients that send none (not a browser) are let through to the token.
// The Host must pass hostAllowed() too.
bool originAllowed(const QString &origin, const QString &host, const QHostAddress &listening);

} // namespace remotepanel::web
