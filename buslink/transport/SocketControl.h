#pragma once

// The socket of a bus object: TCP or UDP to one peer, with the state codes the object looks at,
// one send-complete event per completed send and reads of at most a given number of characters.

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <memory>

namespace buslink {

class SocketControl : public QObject
{
    Q_OBJECT
public:
    enum State : int {
        Closed = 0,
        Open = 1,
        Listening = 2,
        ConnectionPending = 3,
        ResolvingHost = 4,
        HostResolved = 5,
        Connecting = 6,
        Connected = 7,
        Closing = 8, // the peer closed the connection
        Error = 9,
    };
    Q_ENUM(State)

    explicit SocketControl(QObject *parent = nullptr);
    ~SocketControl() override;

    void close();
    void setProtocol(int protocol) { m_protocol = protocol; }
    int protocol() const { return m_protocol; }
    void setRemoteHost(const QString &host) { m_host = host; }
    void setRemotePort(int port) { m_port = port; }
    void connectToPeer();
    int state() const;
    bool sendData(const QByteArray &data);
    // Takes at most maxLen received characters into buffer (the empty text when none came).
    bool getData(int maxLen, QByteArray *buffer);
    qint64 bytesAvailable() const;

Q_SIGNALS:
    void SendComplete();

private:
    void pull();
    void onBytesWritten();
    void onError(QAbstractSocket::SocketError error);

    std::unique_ptr<QAbstractSocket> m_socket;
    int m_protocol = 0;
    QString m_host;
    int m_port = 0;
    QByteArray m_rx;
    int m_sendsInFlight = 0;
    bool m_failed = false;
    bool m_peerClosed = false;
};

} // namespace buslink
