#include "SocketControl.h"

#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

Q_LOGGING_CATEGORY(lcSocket, "buslink.socket", QtWarningMsg)

namespace buslink {

SocketControl::SocketControl(QObject *parent) : QObject(parent) {}

SocketControl::~SocketControl()
{
    close();
}

void SocketControl::close()
{
    if (m_socket) {
        QAbstractSocket *s = m_socket.release();
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    m_rx.clear();
    m_sendsInFlight = 0;
    m_failed = false;
    m_peerClosed = false;
}

void SocketControl::connectToPeer()
{
    close();
    if (m_protocol == 1)
        m_socket = std::make_unique<QUdpSocket>();
    else
        m_socket = std::make_unique<QTcpSocket>();
    QAbstractSocket *s = m_socket.get();
    connect(s, &QAbstractSocket::bytesWritten, this, &SocketControl::onBytesWritten);
    connect(s, &QAbstractSocket::errorOccurred, this, &SocketControl::onError);
    qCDebug(lcSocket) << "connecting" << (m_protocol == 1 ? "UDP" : "TCP") << m_host << m_port;
    s->connectToHost(m_host, quint16(m_port));
}

int SocketControl::state() const
{
    if (!m_socket)
        return Closed;
    if (m_failed)
        return m_peerClosed ? Closing : Error;
    switch (m_socket->state()) {
    case QAbstractSocket::UnconnectedState:
        return Closed;
    case QAbstractSocket::HostLookupState:
        return ResolvingHost;
    case QAbstractSocket::ConnectingState:
        return Connecting;
    case QAbstractSocket::ConnectedState:
        return Connected;
    case QAbstractSocket::BoundState:
        return Open;
    case QAbstractSocket::ListeningState:
        return Listening;
    case QAbstractSocket::ClosingState:
        return Closing;
    }
    return Error;
}

bool SocketControl::sendData(const QByteArray &data)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (m_socket->write(data) != data.size())
        return false;
    ++m_sendsInFlight;
    if (m_protocol == 1) {
        // A datagram has gone once write returns; report it when the thread next runs events.
        QTimer::singleShot(0, this, [this] { onBytesWritten(); });
    }
    return true;
}

void SocketControl::onBytesWritten()
{
    if (!m_socket || m_socket->bytesToWrite() > 0)
        return;
    while (m_sendsInFlight > 0) {
        --m_sendsInFlight;
        emit SendComplete();
    }
}

void SocketControl::onError(QAbstractSocket::SocketError error)
{
    qCDebug(lcSocket) << "socket error" << error << (m_socket ? m_socket->errorString() : QString());
    if (error == QAbstractSocket::RemoteHostClosedError)
        m_peerClosed = true;
    // A UDP peer that is not listening shows as a refused datagram; the socket stays usable.
    if (m_protocol == 1 && error == QAbstractSocket::ConnectionRefusedError &&
        m_socket->state() == QAbstractSocket::ConnectedState)
        return;
    m_failed = true;
}

void SocketControl::pull()
{
    if (!m_socket)
        return;
    if (auto *udp = qobject_cast<QUdpSocket *>(m_socket.get())) {
        while (udp->hasPendingDatagrams()) {
            QByteArray d(qMax<qint64>(0, udp->pendingDatagramSize()), Qt::Uninitialized);
            const qint64 n = udp->readDatagram(d.data(), d.size());
            if (n > 0)
                m_rx += d.left(n);
        }
    } else {
        m_rx += m_socket->readAll();
    }
}

bool SocketControl::getData(int maxLen, QByteArray *buffer)
{
    if (!m_socket || (m_failed && !m_peerClosed && m_rx.isEmpty())) {
        buffer->clear();
        return false;
    }
    if (m_rx.isEmpty())
        pull();
    const int n = qMin<int>(maxLen, int(m_rx.size()));
    *buffer = m_rx.left(n);
    m_rx.remove(0, n);
    return true;
}

qint64 SocketControl::bytesAvailable() const
{
    if (!m_socket)
        return m_rx.size();
    qint64 n = m_rx.size() + m_socket->bytesAvailable();
    if (auto *udp = qobject_cast<QUdpSocket *>(m_socket.get()); udp && udp->hasPendingDatagrams())
        n += qMax<qint64>(1, udp->pendingDatagramSize());
    return n;
}

} // namespace buslink
