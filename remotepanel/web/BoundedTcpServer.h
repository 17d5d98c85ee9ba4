#pragma once

// The listening socket under the HTTP server. Qt HTTP Server 6.4 keeps what a client sends in
// memory until a request is complete; this bounds it: a limited number of connections at once,
// each read into a buffer of limited size, each given a limited time to finish its request.
// A client that fills the buffer without finishing a request gets 413; one that is too slow is
// cut. A connection upgraded to a WebSocket belongs to the WebSocket from then on.

#include <QTcpServer>

namespace remotepanel::web {

class BoundedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Limits
    {
        int connections = 64;
        qint64 readBuffer = 64 * 1024; // far above a request of the page or a WebSocket message
        int requestTimeoutMs = 10000;  // from the connection to the answer or the upgrade
    };

    explicit BoundedTcpServer(Limits limits, QObject *parent = nullptr);

    int openConnections() const { return m_open; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Limits m_limits;
    int m_open = 0;
};

} // namespace remotepanel::web
