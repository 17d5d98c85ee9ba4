#pragma once

#include "Link.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace tqvsim {

// Listens on loopback for the socket transport, one client at a time, like a serial-to-network
// adapter in front of the instrument.
class TcpLink : public Link
{
    Q_OBJECT
public:
    explicit TcpLink(quint16 port, QObject *parent = nullptr);
    ~TcpLink() override;

    bool plug(QString *error) override;
    void unplug() override;
    bool plugged() const override { return m_server.isListening(); }
    void write(const QByteArray &bytes) override;
    qsizetype queued() const override { return m_client ? m_client->bytesToWrite() : 0; }
    QString description() const override;

private:
    void onNewConnection();

    quint16 m_port;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
};

} // namespace tqvsim
