#include "BoundedTcpServer.h"

#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcWeb)

namespace remotepanel::web {

namespace {

// A connection as the HTTP server sees it, watched for what it has been sent and answered.
class HttpSocket : public QTcpSocket
{
public:
    using QTcpSocket::QTcpSocket;

    qint64 received = 0;
    bool answered = false; // the answer (or the WebSocket handshake) has begun
    bool upgraded = false; // now a WebSocket's, and no longer bound here

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        if (!answered && length >= 12 && std::memcmp(data, "HTTP/1.1 101", 12) == 0) upgraded = true;
        answered = true;
        return QTcpSocket::writeData(data, length);
    }
};

// Closing a socket with unread input makes the kernel send a reset, which can overtake the
// answer: the client would see its connection reset, not why. So the answer goes first, then
// the end of our side, and what the client still sends is read and dropped for a moment.
void refuseTooLarge(HttpSocket *socket)
{
    QObject::disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &QIODevice::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0) ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    });
    socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain\r\n"
                  "Content-Length: 18\r\nConnection: close\r\n\r\nrequest too large\n");
    socket->readAll();
    QTimer::singleShot(2000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

} // namespace

BoundedTcpServer::BoundedTcpServer(Limits limits, QObject *parent)
    : QTcpServer(parent), m_limits(limits)
{
}

void BoundedTcpServer::incomingConnection(qintptr descriptor)
{
    if (m_open >= m_limits.connections) {
        ::close(int(descriptor));
        qCInfo(lcWeb, "connection refused: %d open already", m_open);
        return;
    }
    auto *socket = new HttpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setReadBufferSize(m_limits.readBuffer);
    ++m_open;
    connect(socket, &QObject::destroyed, this, [this] { --m_open; });

    // Every answer closes its connection, so one still open and not a WebSocket's at the
    // deadline has not finished its request.
    QTimer::singleShot(m_limits.requestTimeoutMs, socket, [socket] {
        if (socket->upgraded || socket->state() != QAbstractSocket::ConnectedState) return;
        qCInfo(lcWeb, "%s: no complete request in time, closed",
               qPrintable(socket->peerAddress().toString()));
        socket->abort();
        socket->deleteLater();
    });
    // Connected before the HTTP server's own slot, so it sees each arrival before it is taken.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket->answered) return;
        socket->received += socket->bytesAvailable();
        if (socket->received < m_limits.readBuffer) return;
        qCInfo(lcWeb, "%s: request too large, refused",
               qPrintable(socket->peerAddress().toString()));
        // After the HTTP server has had this signal too: the refusal replaces its handling.
        QTimer::singleShot(0, socket, [socket] { refuseTooLarge(socket); });
    });
    addPendingConnection(socket);
}

} // namespace remotepanel::web
