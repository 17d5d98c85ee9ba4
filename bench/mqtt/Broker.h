#pragma once

// A Mosquitto broker of the run's own: a free loopback port (never a well-known one, where a
// system broker may listen), no persistence, stopped by its process id.

#include <QProcess>
#include <QString>

namespace benchmqtt {

class Broker
{
public:
    Broker(const QString &binary, const QString &folder);
    ~Broker();
    Broker(const Broker &) = delete;
    Broker &operator=(const Broker &) = delete;

    bool start(QString *error);
    void stop();

    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port); }
    qint64 pid() const { return m_process.processId(); }

private:
    bool startOn(quint16 port, QString *error);

    QString m_binary;
    QString m_folder;
    quint16 m_port = 0;
    QProcess m_process;
};

} // namespace benchmqtt
