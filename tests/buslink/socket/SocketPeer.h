#pragma once

// Peers on 127.0.0.1 for the socket transport: the instrument behind a TCP server or a UDP socket,
// answering each block the client sends with what the test's script says, and a listener that
// never completes a connection.

#include "BlockSplitter.h"
#include "ReplyFrame.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtGlobal>
#include <arpa/inet.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The client's RemotePort is signed 16-bit; the kernel hands out ports above 32767 as well.
inline int16_t asRemotePort(quint16 port)
{
    return static_cast<int16_t>(port);
}

class InstrumentPeer : public QObject
{
    Q_OBJECT
public:
    enum Transport { Tcp, Udp };
    using Script = std::function<QByteArray(const QByteArray &block)>;

    explicit InstrumentPeer(Transport transport) : m_transport(transport)
    {
        if (transport == Tcp) {
            m_server = std::make_unique<QTcpServer>();
            connect(m_server.get(), &QTcpServer::newConnection, this,
                    &InstrumentPeer::onConnection);
            m_server->listen(QHostAddress::LocalHost);
            m_port = m_server->serverPort();
        } else {
            m_udp = std::make_unique<QUdpSocket>();
            connect(m_udp.get(), &QUdpSocket::readyRead, this, &InstrumentPeer::onDatagrams);
            m_udp->bind(QHostAddress::LocalHost);
            m_port = m_udp->localPort();
        }
    }

    bool isValid() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    int16_t remotePort() const { return asRemotePort(m_port); }

    void answer(Script script) { m_script = std::move(script); }
    void answerAll(const QByteArray &reply)
    {
        m_script = [reply](const QByteArray &) { return reply; };
    }

    // To the connected client (TCP) or to the sender of the last datagram (UDP).
    void send(const QByteArray &bytes)
    {
        if (m_transport == Udp) {
            m_udp->writeDatagram(bytes, m_sender, m_senderPort);
        } else if (m_conn) {
            m_conn->write(bytes);
            m_conn->flush();
        }
    }

    // Ends the connection as a peer does that goes away: an orderly close, or a reset.
    void drop(bool reset)
    {
        if (!m_conn) return;
        m_conn->flush();
        if (reset) {
            const linger l{1, 0};
            ::setsockopt(int(m_conn->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
            m_conn->abort();
        } else {
            m_conn->disconnectFromHost();
        }
    }
    // No further connections: a reconnect is refused.
    void stopListening()
    {
        if (m_server) m_server->close();
    }
    // A peer that stops reading: what the client sends backs up, first in the kernel, then in
    // the client's own socket.
    void setReading(bool on)
    {
        m_reading = on;
        if (!m_conn) return;
        m_conn->setReadBufferSize(on ? 0 : 1);
        if (on) onBytes(m_conn->readAll());
    }
    // Waits, running no event of anybody else, until total bytes have come in all.
    bool waitForBytes(qsizetype total, int ms = 10000)
    {
        QAbstractSocket *s =
            m_transport == Udp ? static_cast<QAbstractSocket *>(m_udp.get()) : m_conn.data();
        QElapsedTimer t;
        t.start();
        while (s && received.size() < total && t.elapsed() < ms)
            s->waitForReadyRead(int(qMax<qint64>(1, ms - t.elapsed())));
        return received.size() >= total;
    }
    QTcpSocket *connection() const { return m_conn; }
    int connections() const { return m_connections; }

    QByteArray received;      // every byte the client sent
    QList<QByteArray> blocks; // split into Zelbus blocks or CR-terminated lines

Q_SIGNALS:
    void block(const QByteArray &bytes);

private:
    void onConnection()
    {
        while (QTcpSocket *c = m_server->nextPendingConnection()) {
            ++m_connections;
            m_conn = c;
            m_pending.clear();
            connect(c, &QTcpSocket::readyRead, this, [this, c] {
                if (c == m_conn && m_reading) onBytes(c->readAll());
            });
        }
    }
    void onDatagrams()
    {
        while (m_udp->hasPendingDatagrams()) {
            QByteArray d(qMax<qint64>(0, m_udp->pendingDatagramSize()), Qt::Uninitialized);
            const qint64 n = m_udp->readDatagram(d.data(), d.size(), &m_sender, &m_senderPort);
            if (n >= 0) onBytes(d.left(n));
        }
    }
    void onBytes(const QByteArray &bytes)
    {
        received += bytes;
        m_pending += bytes;
        for (qsizetype end = blockEnd(); end > 0; end = blockEnd()) {
            const QByteArray b = m_pending.left(end);
            m_pending.remove(0, end);
            blocks.append(b);
            Q_EMIT block(b);
            if (m_script) {
                const QByteArray reply = m_script(b);
                if (!reply.isEmpty()) send(reply);
            }
        }
    }
    qsizetype blockEnd() const { return testsupport::blockEnd(m_pending); }

    Transport m_transport;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QUdpSocket> m_udp;
    QPointer<QTcpSocket> m_conn;
    int m_connections = 0;
    bool m_reading = true;
    quint16 m_port = 0;
    QHostAddress m_sender;
    quint16 m_senderPort = 0;
    QByteArray m_pending;
    Script m_script;
};

// A port on 127.0.0.1 that takes no connection and refuses none: its listener's queue is full,
// so the kernel drops every further connection request and the client goes on trying.
class StalledListener
{
public:
    StalledListener()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        // A queue of length 0 holds one connection that is never accepted.
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_filler < 0 || ::connect(m_filler, reinterpret_cast<sockaddr *>(&a), len) != 0) return;
        // The listener counts its queued connections (TCP_INFO of a listening socket).
        for (int i = 0; i < 1000; ++i) {
            tcp_info info{};
            socklen_t n = sizeof info;
            if (::getsockopt(m_listener, IPPROTO_TCP, TCP_INFO, &info, &n) == 0 &&
                info.tcpi_unacked >= 1) {
                m_port = ntohs(a.sin_port);
                return;
            }
            ::poll(nullptr, 0, 1);
        }
    }
    ~StalledListener()
    {
        if (m_filler >= 0) ::close(m_filler);
        if (m_listener >= 0) ::close(m_listener);
    }
    StalledListener(const StalledListener &) = delete;
    StalledListener &operator=(const StalledListener &) = delete;

    bool isValid() const { return m_port != 0; }
    int16_t remotePort() const { return asRemotePort(m_port); }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

// A TCP port on 127.0.0.1 with nothing listening: a connect is refused at once.
inline quint16 closedTcpPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort(); // closed again when s goes
}

using testsupport::replyFrame;
