#pragma once

// The socket of a bus object behind the transport interface: TCP or UDP to one peer. Open only
// starts the connection; the object's connect wait decides when it counts as open. A write waits,
// letting events run, until the socket reports the data gone or the time runs out.

#include "SocketControl.h"
#include "Transport.h"

namespace buslink {

class SocketLink final : public Transport
{
    Q_OBJECT
public:
    explicit SocketLink(QObject *host);

    // The socket itself, for its settings and state.
    SocketControl *socket() const { return m_socket; }
    // Set when a connect succeeded; only close clears it, a peer that drops the line does not.
    void setConnected(bool on) { m_connected = on; }

    bool open() override;
    void close() override;
    void abort() override { close(); }
    std::optional<bool> isOpen() override { return m_connected; }
    // A send the socket refuses is not reported (the wait then runs out) unless the connection
    // has gone.
    WriteResult write(const QByteArray &data, int32_t timeoutMs, bool answered) override;
    qsizetype take(char *data, qsizetype max) override;
    std::optional<int> unsent() override { return int(m_socket->bytesToWrite()); }

private:
    SocketControl *m_socket;
    bool m_connected = false;
    bool m_sendComplete = false;
};

} // namespace buslink
