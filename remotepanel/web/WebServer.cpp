/*
 * Serves the page and its pictures over HTTP and runs the WebSocket sessions that show the display
 * and carry keys to the panel. An upgrade on /ws reaches accept(), each text then goes through
 * received(), and key() hands keys on to the panel; display changes come back through
 * broadcastDisplay(). A client has to say hello before anything else, and has to hold the seat
 * before its keys count. m_clients owns the clients, and drop() takes one out however its
 * connection ends, settling held keys, seat and socket together.
 */
#include "WebServer.h"

#include "BoundedTcpServer.h"
#include "WebAccess.h"
#include "WebAssets.h"
#include "WebProtocol.h"

#include <QBuffer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTimer>
#include <QSet>
#include <QWebSocket>

// BoundedTcpServer.cpp declares this category and logs through it too, so its definition has to
// stay in one place.
Q_LOGGING_CATEGORY(lcWeb, "remotepanel.web", QtInfoMsg)

namespace remotepanel::web {

namespace {

// Far above what a page needs; keeps a client that stops reading from holding memory.
constexpr qint64 MaxQueuedBytes = 256 * 1024;

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Reads a file built into the program as a Qt resource; a path that does not open is answered with
// 404.
QHttpServerResponse resource(const char *path, const char *mime)
{
    QFile f{QString::fromLatin1(path)};
    if (!f.open(QIODevice::ReadOnly)) return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    QHttpServerResponse r(QByteArray(mime), f.readAll());
    // No page of another site may frame the panel and steer a click onto its keys.
    r.addHeader("Content-Security-Policy",
                "default-src 'self'; connect-src 'self'; frame-ancestors 'none'");
    r.addHeader("X-Frame-Options", "DENY");
    r.addHeader("X-Content-Type-Options", "nosniff");
    return r;
}

// For answers made on request. no-store matters most for the snapshot and the display text, where
// a kept copy would show an old state of the panel.
QHttpServerResponse bytes(const QByteArray &mime, QByteArray data)
{
    QHttpServerResponse r(mime, std::move(data));
    r.addHeader("Cache-Control", "no-store");
    r.addHeader("X-Content-Type-Options", "nosniff");
    return r;
}

// HTTP requires a 401 to name the scheme it expects, hence WWW-Authenticate.
QHttpServerResponse refusedResponse()
{
    QHttpServerResponse r(QByteArray("text/plain; charset=utf-8"),
                          QByteArray("viewing needs the token: Authorization: Bearer TOKEN\n"),
                          QHttpServerResponse::StatusCode::Unauthorized);
    r.addHeader("WWW-Authenticate", "Bearer");
    return r;
}

} // namespace

// The state of one WebSocket. Signal handlers hold references to it, so it must keep its address
// while they are connected; it lives on the heap and the map holds just the pointer.
struct WebServer::Client
{
    std::unique_ptr<QWebSocket> socket;
    int id = 0;
    QString name;
    bool greeted = false;  // has said hello and been let in
    bool mayOperate = false; // gave the token
    bool displayOwed = false; // an update was held back while the client was behind
    // Start of the current counting period for the message limit in received().
    QElapsedTimer window;
    int messagesInWindow = 0;
    // Keys this client holds down now: let go for it when it loses control mid-press, or the
    // panel would repeat a held arrow for ever.
    QSet<PadKey> heldPads;
    // Kept apart from heldPads because the two kinds are released through different panel methods.
    QSet<int> heldCodes;
    QTimer helloDeadline;
};

WebServer::WebServer(PanelSource &panel, WebSettings settings, QObject *parent)
    : QObject(parent), m_panel(panel), m_settings(std::move(settings)),
      m_http(std::make_unique<QHttpServer>())
{
    routes();
    // A page loads some thirty pictures; connections kept alive after that would hold places
    // of the connection limit for minutes. Each answer ends its connection instead.
    m_http->afterRequest([this](QHttpServerResponse &&response, const QHttpServerRequest &request) {
        // The route's handler has run by now; for a wrong Host its whole answer is thrown away and
        // replaced. A WebSocket upgrade writes no answer, so accept() checks its Host through
        // originAllowed().
        if (!hostAllowed(request)) {
            QHttpServerResponse refused(QByteArray("text/plain; charset=utf-8"),
                                        QByteArray("this panel answers to its own address only\n"),
                                        QHttpServerResponse::StatusCode::MisdirectedRequest);
            refused.setHeader("Connection", "close");
            return refused;
        }
        response.setHeader("Connection", "close");
        return std::move(response);
    });
    connect(m_http.get(), &QHttpServer::newWebSocketConnection, this, [this] {
        // Empties the queue, so that no upgrade is left waiting if several are pending at one
        // signal.
        while (m_http->hasPendingWebSocketConnections())
            accept(m_http->nextPendingWebSocketConnection());
    });
    connect(&m_panel, &PanelSource::displayChanged, this, &WebServer::broadcastDisplay);
}

WebServer::~WebServer()
{
    // Disconnected first: a socket that reports disconnected while it is being destroyed would
    // otherwise call drop() and change the map during clear().
    for (auto &[socket, client] : m_clients)
        socket->disconnect(this);
    m_clients.clear();
}

// Returns an empty string on success, else a sentence for the user.
QString WebServer::listen()
{
    auto *tcp = new BoundedTcpServer(
        {m_settings.maxConnections, 64 * 1024, m_settings.requestTimeoutMs}, m_http.get());
    if (!tcp->listen(m_settings.address, m_settings.port)) {
        // Copied before the delete, since the text belongs to the server object.
        const QString why = tcp->errorString();
        delete tcp;
        return QStringLiteral("cannot listen on %1:%2: %3")
            .arg(m_settings.address.toString())
            .arg(m_settings.port)
            .arg(why);
    }
    m_http->bind(tcp);
    // Read back from the socket, because port 0 in the settings lets the system choose one. url()
    // depends on this value.
    m_port = tcp->serverPort();
    return {};
}

QString WebServer::url() const
{
    const QString host = m_settings.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(m_settings.address.toString())
                             : m_settings.address.toString();
    return QStringLiteral("http://%1:%2/").arg(host).arg(m_port);
}

bool WebServer::hostAllowed(const QHttpServerRequest &request) const
{
    return web::hostAllowed(QString::fromLatin1(request.value("Host")), m_settings.address);
}

// Tries the Host, then open viewing, then the two places a token may come in. A wrong Bearer
// header does not end the search: the query's token is still compared.
bool WebServer::authorised(const QHttpServerRequest &request) const
{
    if (!hostAllowed(request)) return false;
    if (m_settings.viewOpen) return true;
    const QByteArray header = request.value("Authorization");
    if (header.startsWith("Bearer ") && tokenMatches(header.mid(7).trimmed(), m_settings.token))
        return true;
    return tokenMatches(request.query().queryItemValue(QStringLiteral("token")).toLatin1(),
                        m_settings.token);
}

void WebServer::routes()
{
    using Method = QHttpServerRequest::Method;
    // The page, scripts, layout and artwork ask for no token, since a browser has to load them
    // before it can present one. The two routes that show the panel's present state, /snapshot.png
    // and /display.txt, go through authorised().
    m_http->route(QStringLiteral("/"), Method::Get, [] {
        return resource(":/web/index.html", "text/html; charset=utf-8");
    });
    // Qt HTTP Server 6.4 hands a WebSocket upgrade over only when a route has taken the request
    // and written nothing: the responder form, left unanswered for an upgrade.
    m_http->route(QStringLiteral("/ws"), Method::Get,
                  [](const QHttpServerRequest &r, QHttpServerResponder &&responder) {
        if (r.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) return;
        responder.write(QByteArray("WebSocket only\n"), QByteArray("text/plain"),
                        QHttpServerResponder::StatusCode::UpgradeRequired);
    });
    m_http->route(QStringLiteral("/face.js"), Method::Get, [] {
        return resource(":/web/face.js", "text/javascript; charset=utf-8");
    });
    m_http->route(QStringLiteral("/panel.js"), Method::Get, [] {
        return resource(":/web/panel.js", "text/javascript; charset=utf-8");
    });
    m_http->route(QStringLiteral("/panel.css"), Method::Get, [] {
        return resource(":/web/panel.css", "text/css; charset=utf-8");
    });
    m_http->route(QStringLiteral("/favicon.ico"), Method::Get, [] {
        return resource(":/icons/remotepanel-32.png", "image/png");
    });
    m_http->route(QStringLiteral("/lcd.json"), Method::Get, [](const QHttpServerRequest &r) {
        return bytes("application/json",
                     lcdJson(clampedDensity(r.query().queryItemValue(QStringLiteral("dpr")))));
    });
    m_http->route(QStringLiteral("/layout.json"), Method::Get,
                  [] { return bytes("application/json", layoutJson()); });
    m_http->route(QStringLiteral("/art/<arg>"), Method::Get,
                  [](const QString &file, const QHttpServerRequest &r) {
        // A name without .png becomes empty, which no piece is called, so it ends as a 404 below.
        const QString name = file.endsWith(QLatin1String(".png")) ? file.chopped(4) : QString();
        const auto png =
            artPng(name, clampedDensity(r.query().queryItemValue(QStringLiteral("dpr"))));
        if (!png) return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        QHttpServerResponse response(QByteArray("image/png"), QByteArray(*png));
        // Unlike the snapshot, a picture depends on its name and density alone, both part of the
        // address, so the browser may keep it for an hour.
        response.addHeader("Cache-Control", "max-age=3600");
        return response;
    });
    m_http->route(QStringLiteral("/snapshot.png"), Method::Get,
                  [this](const QHttpServerRequest &r) {
        if (!authorised(r)) return refusedResponse();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        m_panel.snapshot().save(&buffer, "PNG");
        return bytes("image/png", png);
    });
    m_http->route(QStringLiteral("/display.txt"), Method::Get,
                  [this](const QHttpServerRequest &r) {
        if (!authorised(r)) return refusedResponse();
        return bytes("text/plain; charset=utf-8", m_panel.displayText().toUtf8());
    });
}

void WebServer::accept(std::unique_ptr<QWebSocket> socket)
{
    // Stays usable after the unique_ptr is moved into retire() or into the client, because the
    // object itself does not move.
    QWebSocket *s = socket.get();
    const QString origin = s->origin();
    const QString host = QString::fromLatin1(s->request().rawHeader("Host"));
    // For sockets that are not in m_clients yet, where drop() would find nothing. It moves socket
    // away, so each use must return at once.
    const auto refuseNow = [&](quint16 code, const QString &reason) {
        qCInfo(lcWeb, "%s: refused: %s", qPrintable(s->peerAddress().toString()),
               qPrintable(reason));
        Q_EMIT clientRefused(reason);
        s->close(QWebSocketProtocol::CloseCode(code), reason);
        retire(std::move(socket));
    };
    // Any other path was answered over HTTP already.
    if (s->requestUrl().path() != QLatin1String("/ws"))
        return refuseNow(ClosePolicy, QStringLiteral("not a WebSocket address"));
    if (!originAllowed(origin, host, m_settings.address))
        return refuseNow(ClosePolicy, QStringLiteral("origin not allowed"));
    // Clients that have not said hello yet take up a place too; the hello deadline limits how
    // long.
    if (int(m_clients.size()) >= m_settings.maxClients)
        return refuseNow(CloseTryLater, QStringLiteral("too many viewers"));

    auto client = std::make_unique<Client>();
    // Remains valid when the unique_ptr moves into the map below; the lambdas rely on that.
    Client &c = *client;
    c.socket = std::move(socket);
    // The seat remembers its holder by this number, so each connection gets a new one and a
    // reconnecting browser does not inherit control.
    c.id = m_nextId++;
    c.name = QStringLiteral("Browser %1 (%2)").arg(c.id).arg(s->peerAddress().toString());
    // Set on the socket as well, so that Qt stops an oversized message before it is gathered in
    // memory and handed to received().
    s->setMaxAllowedIncomingMessageSize(MaxClientMessage);
    s->setMaxAllowedIncomingFrameSize(MaxClientMessage);
    c.window.start();
    c.helloDeadline.setSingleShot(true);
    connect(&c.helloDeadline, &QTimer::timeout, this,
            [this, &c] { close(c, ClosePolicy, QStringLiteral("no hello in time")); });
    c.helloDeadline.start(m_settings.helloTimeoutMs);
    connect(s, &QWebSocket::textMessageReceived, this,
            [this, &c](const QString &text) { received(c, text); });
    connect(s, &QWebSocket::binaryMessageReceived, this, [this, &c] {
        close(c, CloseUnsupported, QStringLiteral("binary messages are not understood"));
    });
    // Sending pauses above 256 KiB and resumes below 128 KiB. The gap keeps a slow client from
    // switching between the two states with every write.
    connect(s, &QWebSocket::bytesWritten, this, [this, &c] {
        if (c.displayOwed && c.socket->bytesToWrite() < MaxQueuedBytes / 2) sendDisplay(c);
    });
    // Passes the socket and not the client: drop() looks it up and copes with one already gone.
    connect(s, &QWebSocket::disconnected, this, [this, s] { drop(s); });
    m_clients.emplace(s, std::move(client));
    qCInfo(lcWeb, "%s connected", qPrintable(c.name));
}

void WebServer::received(Client &c, const QString &text)
{
    // A fixed period that restarts with the first message after a second. With a limit of 20, the
    // 21st message in one period closes the connection, yet 20 at 0.9 s and 20 more at 1.0 s pass,
    // as the count starts again.
    if (c.window.elapsed() >= 1000) {
        c.window.restart();
        c.messagesInWindow = 0;
    }
    if (++c.messagesInWindow > m_settings.maxMessagesPerSecond)
        return close(c, ClosePolicy, QStringLiteral("too many messages"));
    QString why;
    const auto m = parseClientMessage(text, &why);
    // close() takes the client out of m_clients, so every use of it in this method returns
    // straight away.
    if (!m) return close(c, CloseMalformed, QStringLiteral("malformed message: %1").arg(why));
    if (!c.greeted && m->kind != ClientMessage::Hello)
        return close(c, ClosePolicy, QStringLiteral("hello first"));

    switch (m->kind) {
    case ClientMessage::Hello:
        // Rights are settled by the first hello and do not change during a connection.
        if (c.greeted) return close(c, ClosePolicy, QStringLiteral("hello twice"));
        return hello(c, m->token);
    case ClientMessage::Take: {
        if (!c.mayOperate) {
            send(c, json({{QLatin1String("t"), QLatin1String("refused")},
                          {QLatin1String("reason"),
                           QLatin1String("operating needs the token")}}));
            return;
        }
        const int previous = m_seat.take(c.id);
        // A holder that takes control again keeps its held keys; nothing is let go and no notice
        // is sent.
        if (previous != c.id && previous != OperatorSeat::Nobody) {
            for (auto &[socket, other] : m_clients)
                if (other->id == previous) {
                    // The seat has already changed hands, which does no harm: letGo() speaks to
                    // the panel directly and does not ask who holds it. The old holder's keys are
                    // up before the new one can press any.
                    letGo(*other);
                    send(*other, json({{QLatin1String("t"), QLatin1String("notice")},
                                       {QLatin1String("text"),
                                        QStringLiteral("%1 took control").arg(c.name)}}));
                }
        }
        qCInfo(lcWeb, "%s operates", qPrintable(c.name));
        return broadcastControl();
    }
    case ClientMessage::Release:
        // Giving up a seat one does not hold is ignored without an answer.
        if (!m_seat.holds(c.id)) return;
        letGo(c);
        m_seat.leave(c.id);
        return broadcastControl();
    case ClientMessage::Pad:
    case ClientMessage::Keyboard:
        return key(c, *m);
    }
}

// The right token lets a client view and operate. No token lets it view if viewing is open. A
// wrong token closes the connection even then.
void WebServer::hello(Client &c, const QString &token)
{
    const bool given = !token.isEmpty();
    if (given && !tokenMatches(token.toLatin1(), m_settings.token))
        return close(c, ClosePolicy, QStringLiteral("wrong token"));
    if (!given && !m_settings.viewOpen)
        return close(c, ClosePolicy, QStringLiteral("viewing needs the token"));
    c.helloDeadline.stop();
    // Set before broadcastControl(), which counts and addresses greeted clients; the newcomer
    // would otherwise be missing from both.
    c.greeted = true;
    c.mayOperate = given;
    send(c, json({{QLatin1String("t"), QLatin1String("welcome")},
                  {QLatin1String("you"), c.name},
                  {QLatin1String("mayOperate"), c.mayOperate}}));
    sendDisplay(c);
    // Goes to everyone, because the number of viewers has changed for the others too.
    broadcastControl();
}

void WebServer::key(Client &c, const ClientMessage &m)
{
    // A client that has lost the seat may still send the release of a key it held; letGo() has
    // already released that key.
    if (!m_seat.holds(c.id)) {
        // A release is let through only for the key its holder pressed: nothing to do here.
        send(c, json({{QLatin1String("t"), QLatin1String("refused")},
                      {QLatin1String("reason"),
                       m_seat.holder() == OperatorSeat::Nobody
                           ? QStringLiteral("take control first")
                           : QStringLiteral("%1 operates: take control first").arg(holderName())}}));
        return;
    }
    if (m.kind == ClientMessage::Pad) {
        if (m.down) c.heldPads.insert(m.key);
        else c.heldPads.remove(m.key);
        m_panel.padKey(m.key, m.down, m.modifiers);
    } else {
        // A repeating keyboard sends several downs for one release. The set keeps a single entry,
        // so that one release clears it.
        if (m.down) c.heldCodes.insert(m.code);
        else c.heldCodes.remove(m.code);
        m_panel.keyboardKey(m.code, m.down, m.modifiers);
    }
}

// Releases what the client holds without touching the seat; the callers see to that.
void WebServer::letGo(Client &c)
{
    for (PadKey key : std::as_const(c.heldPads))
        // Enter, Start and Reset act on their release: one never completed is no click.
        if (key != PadKey::Enter && key != PadKey::Start && key != PadKey::Reset)
            m_panel.padKey(key, false, 0);
    // Keyboard codes need no exception for Enter, since SessionSource acts on their press and not
    // on their release.
    for (int code : std::as_const(c.heldCodes))
        m_panel.keyboardKey(code, false, 0);
    // Emptied so that a later call, say from drop() after a release message, does not release the
    // keys again.
    c.heldPads.clear();
    c.heldCodes.clear();
}

// Ends a connection for a stated reason. The client is out of m_clients on return, but its memory
// lasts until control is back in the event loop.
void WebServer::close(Client &c, quint16 code, const QString &reason)
{
    qCInfo(lcWeb, "%s closed: %s", qPrintable(c.name), qPrintable(reason));
    Q_EMIT clientRefused(reason);
    QWebSocket *s = c.socket.get();
    s->close(QWebSocketProtocol::CloseCode(code), reason);
    // If closing reports disconnected at once, drop() has already run; this second call then finds
    // no entry and returns.
    drop(s);
}

void WebServer::drop(QWebSocket *socket)
{
    const auto it = m_clients.find(socket);
    if (it == m_clients.end()) return;
    // Taken out of the map first, so broadcastControl() at the end neither counts nor addresses
    // it.
    std::unique_ptr<Client> c = std::move(it->second);
    m_clients.erase(it);
    c->helloDeadline.stop();
    // Cuts the handlers that refer to the client before it is destroyed.
    socket->disconnect(this);
    // Held keys are released here too, so a browser that vanishes in the middle of a press does
    // not leave an arrow repeating.
    if (m_seat.holds(c->id)) letGo(*c);
    m_seat.leave(c->id);
    qCInfo(lcWeb, "%s went away", qPrintable(c->name));
    // Hands the socket over separately: it may have to outlive the Client, which goes on the next
    // turn of the event loop.
    retire(std::move(c->socket));
    // This may run inside a signal of the client's own timer or socket: it goes afterwards.
    QTimer::singleShot(0, this, [doomed = std::shared_ptr<Client>(std::move(c))] {});
    broadcastControl();
}

void WebServer::retire(std::unique_ptr<QWebSocket> socket)
{
    // A closing socket still has its close frame to send and its answer to wait for.
    QWebSocket *raw = socket.release();
    // An unconnected socket will not report disconnected again, so waiting for that signal would
    // be pointless.
    if (raw->state() == QAbstractSocket::UnconnectedState) {
        raw->deleteLater();
        return;
    }
    connect(raw, &QWebSocket::disconnected, raw, &QObject::deleteLater);
    // A peer that does not answer the close gets five seconds. With the socket as context, the
    // timer lapses if the socket goes earlier.
    QTimer::singleShot(5000, raw, &QObject::deleteLater);
}

// Sends without looking at the queue; the limit for slow clients is applied in sendDisplay().
void WebServer::send(Client &c, const QByteArray &message)
{
    c.socket->sendTextMessage(QString::fromUtf8(message));
}

void WebServer::sendDisplay(Client &c)
{
    // What is owed is a flag, not a list: ten changes while a client is behind lead to one message
    // with the state at the time it is sent.
    if (c.socket->bytesToWrite() > MaxQueuedBytes) {
        c.displayOwed = true; // sent with the latest state once it has caught up
        return;
    }
    c.displayOwed = false;
    send(c, displayMessage(m_panel.display()));
}

void WebServer::broadcastDisplay()
{
    // Clients that have not passed hello() are left out, as they have not shown that they may
    // view.
    for (auto &[socket, c] : m_clients)
        if (c->greeted) sendDisplay(*c);
}

// Empty when nobody operates; the control message then carries an empty operator.
QString WebServer::holderName() const
{
    for (const auto &[socket, c] : m_clients)
        if (m_seat.holds(c->id)) return c->name;
    return {};
}

void WebServer::broadcastControl()
{
    // Counted in a pass of its own, because each message below carries the total.
    int viewers = 0;
    for (const auto &[socket, c] : m_clients)
        viewers += c->greeted;
    const QString holder = holderName();
    for (auto &[socket, c] : m_clients) {
        if (!c->greeted) continue;
        // Operator and viewers are the same for everyone; you is worked out for each receiver.
        send(*c, json({{QLatin1String("t"), QLatin1String("control")},
                       {QLatin1String("operator"), holder},
                       {QLatin1String("you"), m_seat.holds(c->id)},
                       {QLatin1String("viewers"), viewers}}));
    }
}

} // namespace remotepanel::web
