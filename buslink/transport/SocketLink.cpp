#include "SocketLink.h"

#include "LineTrace.h"
#include "wait/Wait.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBusTransport)

namespace buslink {

SocketLink::SocketLink(QObject *host) : Transport(host), m_socket(new SocketControl(this))
{
    connect(m_socket, &SocketControl::SendComplete, this, [this] { m_sendComplete = true; });
    connect(m_socket, &SocketControl::Arrived, this, [this] { activity(); });
}

Transport::Opened SocketLink::openLink(Owner &owner)
{
    owner.connecting();
    // Closing the socket ends any earlier connection: isOpen must not go on reporting it.
    closeLink();
    m_connected = false;
    m_socket->setProtocol(m_peer.protocol);
    m_socket->setRemoteHost(m_peer.host);
    m_socket->setRemotePort(m_peer.port);
    m_socket->connectToPeer();
    // The first pass runs what is pending; later ones sleep in the dispatcher until the socket
    // (or anything else) has news, or just past the limit, which ends it.
    Wait wait(this, int64_t(m_peer.connectTimeoutMs) + 1);
    const Wait::End end = wait.until(
        [this](const Wait &) {
            const int state = m_socket->state();
            return state == SocketControl::Connected || state == SocketControl::Error;
        },
        1);
    if (end == Wait::End::Gone) return Opened::Gone;
    if (m_socket->state() == SocketControl::Connected) {
        m_connected = true;
        owner.opened(true);
        return Opened::Yes;
    }
    qCInfo(lcBusTransport) << "no connection to" << m_peer.host << quint16(m_peer.port) << "state"
                           << m_socket->state() << "after" << wait.elapsed() << "ms";
    closeLink();
    owner.opened(false);
    return Opened::No;
}

bool SocketLink::released() const
{
    const int state = m_socket->state();
    return state == SocketControl::Closed || state == SocketControl::Error;
}

bool SocketLink::closeLink()
{
    m_sendComplete = false;
    m_socket->close();
    m_connected = false;
    return true;
}

Transport::WriteResult SocketLink::write(const QByteArray &data, int32_t timeoutMs, bool)
{
    m_sendComplete = false;
    // A connection the peer has closed takes nothing: waiting for its send-complete would only
    // end by time.
    const auto lost = [this] { return m_connected && m_socket->connectionLost(); };
    if (m_socket->sendData(data))
        linetrace::sent(data.constData(), data.size());
    else if (lost())
        return WriteResult::Lost;
    // Ends once more than the time-out has passed.
    Wait wait(this, int64_t(timeoutMs) + 1);
    bool late = false;
    do {
        wait.mark();
        late = wait.expired();
        // Sleeps in the dispatcher until the send-complete (or any other event) arrives; once
        // the time is up, only what is already pending still counts.
        if (!wait.runEvents(late ? 0 : wait.left())) return WriteResult::Gone;
        if (!m_sendComplete && lost()) return WriteResult::Lost;
    } while (!m_sendComplete && !late);
    return late ? WriteResult::TimedOut : WriteResult::Written;
}

qsizetype SocketLink::take(char *data, qsizetype max)
{
    const qsizetype n = m_socket->read(data, max);
    linetrace::received(data, n);
    return n;
}

} // namespace buslink
