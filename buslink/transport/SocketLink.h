#pragma once

// The socket of a bus object behind the transport interface: TCP or UDP to one peer. Open
// connects, letting events run, until the peer answers, the socket fails or the connect time-out
// has passed. A write waits, letting events run, until the socket reports the data gone or the
// time runs out.

#include "SocketControl.h"
#include "Transport.h"

namespace buslink {

// Where a socket link connects to.
struct SocketPeer
{
    int protocol = 0; // SProtocol
    QString host;
    int16_t port = 0; // sign-extended; the socket reads its 16 bits as the port
    int16_t connectTimeoutMs = 1000;
};

class SocketLink final : public Transport
{
    Q_OBJECT
public:
    explicit SocketLink(QObject *host);

    // Takes effect at the next open.
    void configure(const SocketPeer &peer) { m_peer = peer; }
    SocketPeer &peer() { return m_peer; }
    const SocketPeer &peer() const { return m_peer; }

    // The socket has let go of its peer: closed, or failed.
    bool released() const;
    // A connect anew: any earlier connection ends first. No when no connection came (the socket
    // is closed again), Gone when a handler destroyed the link while it waited.
    Opened openLink(Owner &owner) override;
    bool closeLink() override;
    void abort() override { closeLink(); }
    std::optional<bool> isOpen() override { return m_connected; }
    // A send the socket refuses is not reported (the wait then runs out) unless the connection
    // has gone.
    WriteResult write(const QByteArray &data, int32_t timeoutMs, bool answered) override;
    qsizetype take(char *data, qsizetype max) override;
    std::optional<int> unsent() override { return int(m_socket->bytesToWrite()); }
    bool receivesInEvents() const override { return true; }

private:
    SocketControl *m_socket;
    SocketPeer m_peer;
    // Set when a connect succeeded; only close clears it, a peer that drops the line does not.
    bool m_connected = false;
    bool m_sendComplete = false;
};

} // namespace buslink
