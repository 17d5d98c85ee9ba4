#pragma once

// The panel over HTTP and WebSocket on one port (Qt HTTP Server): the page and its artwork, the
// display snapshot, and one WebSocket per browser carrying the live display and the keys. Many
// may watch; one operates, and only with the token.

#include "OperatorSeat.h"
#include "PanelSource.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <map>
#include <memory>

class QHttpServer;
class QHttpServerRequest;
class QWebSocket;
class QTimer;

namespace remotepanel::web {

struct WebSettings
{
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0; // 0: any free port
    QByteArray token; // needed to operate, and to view unless viewOpen
    bool viewOpen = false;
    int maxClients = 32;     // WebSockets
    int maxConnections = 128; // TCP connections of any kind, WebSockets among them
    int maxMessagesPerSecond = 60; // keyboard repeat is ~30
    int helloTimeoutMs = 10000;
    int requestTimeoutMs = 10000; // an HTTP connection's time to finish its request
};

class WebServer : public QObject
{
    Q_OBJECT
public:
    WebServer(PanelSource &panel, WebSettings settings, QObject *parent = nullptr);
    ~WebServer() override;

    // Empty when listening, else why not.
    QString listen();
    quint16 port() const { return m_port; }
    QString url() const;
    int clientCount() const { return int(m_clients.size()); }

Q_SIGNALS:
    // A connection was closed by the server, with its reason (tests and the log follow it).
    void clientRefused(const QString &reason);

private:
    struct Client;

    void routes();
    bool hostAllowed(const QHttpServerRequest &request) const;
    bool authorised(const QHttpServerRequest &request) const;
    void accept(std::unique_ptr<QWebSocket> socket);
    void received(Client &client, const QString &text);
    void hello(Client &client, const QString &token);
    void key(Client &client, const struct ClientMessage &m);
    void letGo(Client &client);
    void close(Client &client, quint16 code, const QString &reason);
    void drop(QWebSocket *socket);
    void retire(std::unique_ptr<QWebSocket> socket);
    void sendDisplay(Client &client);
    void broadcastDisplay();
    void broadcastControl();
    void send(Client &client, const QByteArray &message);
    QString holderName() const;

    PanelSource &m_panel;
    WebSettings m_settings;
    std::unique_ptr<QHttpServer> m_http;
    quint16 m_port = 0;
    OperatorSeat m_seat;
    int m_nextId = 1;
    std::map<QWebSocket *, std::unique_ptr<Client>> m_clients;
};

} // namespace remotepanel::web
