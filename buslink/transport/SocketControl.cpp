#include "SocketControl.h"

#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <cstring>

Q_LOGGING_CATEGORY(lcSocket, "buslink.socket", QtWarningMsg)

namespace buslink {

namespace {
constexpr int Udp = 1;
}

SocketControl::SocketControl(QObject *parent) : QObject(parent) {}

SocketControl::~SocketControl()
{
    close();
}

void SocketControl::close()
{
    if (QAbstractSocket *s = m_socket.data()) {
        m_socket.clear();
        s->disconnect(this);
        s->abort(); // also cancels a host lookup still running
        delete s;
    }
    m_rx.clear();
    m_rxPos = 0;
    m_sendsInFlight = 0;
    m_failed = false;
    m_peerClosed = false;
}

void SocketControl::connectToPeer()
{
    close();
    QAbstractSocket *s = nullptr;
    if (m_protocol == Udp) {
        s = new QUdpSocket(this);
    } else {
        s = new QTcpSocket(this);
        // A datagram has gone once write returns; a stream only once its buffer has drained.
        connect(s, &QAbstractSocket::bytesWritten, this, &SocketControl::completeSends);
    }
    m_socket = s;
    connect(s, &QAbstractSocket::errorOccurred, this, &SocketControl::onError);
    connect(s, &QAbstractSocket::disconnected, this, [this] {
        // Only an established connection reports this; after an error it is that error's end.
        if (!m_failed) m_peerClosed = true;
        take();
        emit Arrived();
    });
    connect(s, &QIODevice::readyRead, this, &SocketControl::Arrived);
    qCDebug(lcSocket) << "connecting" << (m_protocol == Udp ? "UDP" : "TCP") << m_host
                      << quint16(m_port);
    // A negative port given by a 16-bit client still means the port of the same 16 bits.
    s->connectToHost(m_host, quint16(m_port));
}

int SocketControl::state() const
{
    if (!m_socket) return Closed;
    if (m_peerClosed) return Closing;
    if (m_failed) return Error;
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
        // Qt closes its side this way only after reading the peer's end of stream.
        return Closing;
    }
    return Error;
}

bool SocketControl::sendData(const QByteArray &data)
{
    if (state() != Connected) return false;
    if (!data.isEmpty() && m_socket->write(data) != data.size()) {
        qCDebug(lcSocket) << "send refused:" << m_socket->errorString();
        return false;
    }
    ++m_sendsInFlight;
    if (m_protocol == Udp || data.isEmpty()) {
        // Gone already (or nothing to send): reported when the thread next runs its events,
        // never from inside the call.
        QTimer::singleShot(0, this, &SocketControl::completeSends);
    }
    return true;
}

void SocketControl::completeSends()
{
    if (!m_socket || m_socket->bytesToWrite() > 0) return;
    while (m_sendsInFlight > 0) {
        --m_sendsInFlight;
        emit SendComplete();
    }
}

void SocketControl::onError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError) {
        qCInfo(lcSocket) << "the peer closed the connection";
        m_peerClosed = true;
    } else if (m_protocol == Udp && error == QAbstractSocket::ConnectionRefusedError &&
               m_socket->state() == QAbstractSocket::ConnectedState) {
        // A datagram refused by the peer's host (nothing listening there yet) leaves the
        // socket as usable as before.
        return;
    } else {
        qCInfo(lcSocket) << "socket error" << error << m_socket->errorString();
        m_failed = true;
    }
    // Qt drops its read buffer when it aborts after an error: keep what had arrived.
    take();
    emit Arrived();
}

void SocketControl::take()
{
    if (!m_socket) return;
    if (m_rxPos > 0) {
        m_rx.remove(0, m_rxPos);
        m_rxPos = 0;
    }
    if (auto *udp = qobject_cast<QUdpSocket *>(m_socket.data())) {
        while (udp->hasPendingDatagrams()) {
            QByteArray d(qMax<qint64>(0, udp->pendingDatagramSize()), Qt::Uninitialized);
            const qint64 n = udp->readDatagram(d.data(), d.size());
            if (n < 0) break;
            m_rx += d.left(n);
        }
    } else if (m_socket->bytesAvailable() > 0) {
        m_rx += m_socket->readAll();
    }
}

bool SocketControl::connectionLost() const
{
    return !m_socket || m_peerClosed || m_failed ||
           m_socket->state() != QAbstractSocket::ConnectedState;
}

bool SocketControl::getData(int maxLen, QByteArray *buffer)
{
    buffer->resize(qMax(maxLen, 0));
    const qsizetype n = read(buffer->data(), buffer->size());
    buffer->resize(qMax<qsizetype>(n, 0));
    return n >= 0;
}

qsizetype SocketControl::read(char *data, qsizetype maxLen)
{
    if (!m_socket) return -1;
    if (m_rxPos >= m_rx.size()) take();
    const qsizetype held = m_rx.size() - m_rxPos;
    if (held == 0) return connectionLost() ? -1 : 0;
    const qsizetype n = std::clamp<qsizetype>(maxLen, 0, held);
    std::memcpy(data, m_rx.constData() + m_rxPos, size_t(n));
    m_rxPos += n;
    if (m_rxPos == m_rx.size()) {
        m_rx.resize(0);
        m_rxPos = 0;
    }
    return n;
}

qint64 SocketControl::bytesAvailable() const
{
    qint64 n = m_rx.size() - m_rxPos;
    if (!m_socket) return n;
    if (auto *udp = qobject_cast<QUdpSocket *>(m_socket.data())) {
        // An empty datagram still has to be taken before a wait may block.
        if (udp->hasPendingDatagrams()) n += qMax<qint64>(1, udp->pendingDatagramSize());
    } else {
        n += m_socket->bytesAvailable();
    }
    return n;
}

} // namespace buslink
