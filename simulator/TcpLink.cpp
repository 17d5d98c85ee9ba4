/*
 * Offers the simulator's line as a loopback TCP server that holds one client at a time. plug
 * starts listening, onNewConnection adopts a socket and ties its signals to received and
 * clientPresence, and unplug drops the client before it closes the server. m_client is the shared
 * state: while it is null, write discards its bytes and queued gives 0.
 */
#include "TcpLink.h"

#include "Log.h"

namespace tqvsim {

TcpLink::TcpLink(quint16 port, QObject *parent) : Link(parent), m_port(port)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpLink::onNewConnection);
}

TcpLink::~TcpLink()
{
    unplug();
}

bool TcpLink::plug(QString *error)
{
    if (m_server.isListening()) return true;
    if (!m_server.listen(QHostAddress::LocalHost, m_port)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                     .arg(m_port)
                     .arg(m_server.errorString());
        return false;
    }
    // A port chosen by the system (0) stays the same across unplug and plug.
    m_port = m_server.serverPort();
    qCInfo(lcLink, "%s", qUtf8Printable(description()));
    return true;
}

void TcpLink::unplug()
{
    if (m_client) {
        // abort can emit disconnected and run the lambda from onNewConnection, so our connections
        // are cut first; otherwise clientPresence(false) could go out twice.
        m_client->disconnect(this);
        m_client->abort();
        m_client->deleteLater();
        m_client = nullptr;
        emit clientPresence(false);
    }
    if (m_server.isListening()) {
        m_server.close();
        qCInfo(lcLink, "stopped listening on 127.0.0.1:%u", unsigned(m_port));
    }
}

QString TcpLink::description() const
{
    return QStringLiteral("tcp 127.0.0.1:%1").arg(m_port);
}

void TcpLink::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // The current client keeps the line. A newcomer is aborted before its signals are
        // connected, so it causes no presence change.
        if (m_client) {
            qCInfo(lcLink, "second client refused: one at a time");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_client = socket;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        qCInfo(lcLink, "client connected from port %u", unsigned(socket->peerPort()));
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket] { emit received(socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            qCInfo(lcLink, "client disconnected");
            // Cleared before the departure is announced, so a handler that writes or asks queued
            // finds no client.
            if (m_client == socket) m_client = nullptr;
            socket->deleteLater();
            emit clientPresence(false);
        });
        emit clientPresence(true);
    }
}

void TcpLink::write(const QByteArray &bytes)
{
    if (m_client && m_client->state() == QAbstractSocket::ConnectedState) m_client->write(bytes);
}

} // namespace tqvsim
