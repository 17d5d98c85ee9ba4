/*
 * Runs a private mosquitto process for the bench. start tries up to five free loopback ports; for
 * each one startOn writes a configuration into the given folder, launches the binary and probes
 * the port until a connection is accepted. m_port is stored only then, so port() and url() are
 * meaningful only once start has returned true. The destructor stops the process.
 */
#include "Broker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

namespace benchmqtt {

namespace {

quint16 freeLoopbackPort()
{
    // The listener closes when probe leaves scope, which frees the port for the broker to bind. 0
    // as the result means none was found, and start skips that attempt.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

} // namespace

Broker::Broker(const QString &binary, const QString &folder) : m_binary(binary), m_folder(folder) {}

Broker::~Broker()
{
    stop();
}

bool Broker::start(QString *error)
{
    // The port is free when probed; another program may take it before the broker binds it,
    // so a broker that cannot listen is tried again on another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = freeLoopbackPort();
        if (port != 0 && startOn(port, error)) return true;
    }
    return false;
}

bool Broker::startOn(quint16 port, QString *error)
{
    const QString config = m_folder + QStringLiteral("/mosquitto.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    file.write("listener " + QByteArray::number(port) +
               " 127.0.0.1\n"
               "allow_anonymous true\n"
               "persistence false\n"
               "max_queued_messages 10000\n"
               "log_dest stderr\n"
               "log_type error\nlog_type warning\n");
    file.close();
    // Append, because each attempt reuses this path and would otherwise wipe the messages of the
    // one before.
    m_process.setStandardErrorFile(m_folder + QStringLiteral("/mosquitto.log"), QIODevice::Append);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(m_binary, {QStringLiteral("-c"), config});
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("cannot start %1: %2").arg(m_binary, m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200)) {
            m_port = port;
            return true;
        }
        // Paces the probes, but returns early when the broker exits. No event loop runs here, so
        // this wait also lets QProcess notice the exit and end the loop before the deadline.
        m_process.waitForFinished(50);
    }
    *error = QStringLiteral("mosquitto does not listen on 127.0.0.1:%1 (see %2/mosquitto.log)")
                 .arg(port)
                 .arg(m_folder);
    // The next attempt uses the same m_process, and QProcess refuses to start while it is still
    // running.
    stop();
    return false;
}

void Broker::stop()
{
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

} // namespace benchmqtt
