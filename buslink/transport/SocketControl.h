#pragma once

// The socket of a bus object: TCP or UDP to one peer, with the state codes the object looks at,
// one send-complete event per completed send and reads of at most a given number of characters.

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <climits>
#include <cstdint>

namespace buslink {

class SocketControl : public QObject
{
    Q_OBJECT
public:
    // The codes state() reports. The object itself only tells 0, 7, 8 and 9 apart; the others
    // say where a connection stands for whoever looks closer.
    enum State : int {
        Closed = 0,
        Open = 1,      // bound, no peer
        Listening = 2, // never reported: the object only connects
        ConnectionPending = 3,
        ResolvingHost = 4,
        HostResolved = 5,
        Connecting = 6,
        Connected = 7,
        Closing = 8, // the peer closed the connection; what it sent before can still be read
        Error = 9,
    };
    Q_ENUM(State)

    explicit SocketControl(QObject *parent = nullptr);
    ~SocketControl() override;

    // Drops the connection and everything unread or unsent; the state is Closed afterwards.
    void close();
    void setProtocol(int protocol) { m_protocol = protocol; }
    void setRemoteHost(const QString &host) { m_host = host; }
    // The peer port as a 32-bit value; only its low 16 bits name the port.
    void setRemotePort(int port) { m_port = port; }
    // Starts resolving and connecting; the outcome shows in state() later, or at once when it
    // is known at once (a UDP peer given as an address).
    void connectToPeer();
    int state() const;
    // Queues data for the peer. False when the socket cannot take it (not connected, write
    // refused); SendComplete then never comes for it.
    bool sendData(const QByteArray &data);
    // Takes at most maxLen received characters into buffer, the empty text when none came.
    // False, with an empty buffer, when there is no connection to read from: closed, never
    // connected, or dropped and everything it delivered already taken.
    bool getData(int maxLen, QByteArray *buffer);
    // The same into a caller's buffer: the count taken, or -1 when there is no connection to
    // read from.
    qsizetype read(char *data, qsizetype maxLen);
    // Characters that getData would deliver without waiting (a pending datagram counts).
    qint64 bytesAvailable() const;
    // The connection has gone (closed or reset by the peer, failed) or never was.
    bool connectionLost() const;
    // Characters given to sendData that have not left yet.
    qint64 bytesToWrite() const { return m_socket ? m_socket->bytesToWrite() : 0; }

Q_SIGNALS:
    void SendComplete();
    // Characters arrived, or the connection ended: getData has news.
    void Arrived();

private:
    void take();
    void completeSends();
    void onError(QAbstractSocket::SocketError error);

    QPointer<QAbstractSocket> m_socket;
    int m_protocol = 0;
    QString m_host;
    int m_port = 0;
    QByteArray m_rx; // taken from the socket, not yet delivered: keeps datagrams whole
    qsizetype m_rxPos = 0;
    int m_sendsInFlight = 0; // of this connection only: a send that close drops never completes
    bool m_failed = false;
    bool m_peerClosed = false;
};

} // namespace buslink
