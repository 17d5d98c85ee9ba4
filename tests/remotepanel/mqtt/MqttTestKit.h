/*
 * Runs a private broker process for a test and gives it a client that records what arrives. Broker
 * picks a port, writes its configuration into a temporary directory and reports success once a
 * connection is accepted; Probe then connects to that port and appends incoming messages to one
 * list. The waiting methods search that list while the event loop runs, so they belong on the
 * thread that owns the Probe. A test starts the Broker before building a Probe, because the port
 * is read in the Probe's constructor.
 */
#pragma once

// A real Mosquitto broker on a free loopback port of its own, and an MQTT 5 client to watch and
// drive a session through it.

#include "MqttClient.h"
#include "MqttOptions.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <signal.h>

namespace mqtttest {

inline QString tempBase()
{
    // The directory is created when the variable names one, since QTemporaryDir does not make
    // missing parents.
    const QString base = qEnvironmentVariable("BUSLINK_TEST_TMP");
    if (base.isEmpty()) return QDir::tempPath();
    QDir().mkpath(base);
    return base;
}

// The session's topics as the program names them on this machine.
inline QByteArray base(int port = 1)
{
    return QStringLiteral("tqv318/v1/%1/COM%2")
        .arg(remotepanel::mqtt::topicHostName(QSysInfo::machineHostName()))
        .arg(port)
        .toUtf8();
}

// Owns the broker process and its directory. The process is stopped in the destructor body, before
// the directory with its configuration is removed.
class Broker
{
public:
    Broker() : m_dir(tempBase() + QStringLiteral("/broker-XXXXXX")) {}
    ~Broker() { stop(); }

    // On a port no one listens on (never 1883, 8883 or 9001, where a system broker may run).
    bool start(const QByteArray &extraConfig = {})
    {
        // The port is chosen on the first start and kept, so after stop() and start() the broker
        // is back at the same url(). Listening on port 0 lets the system pick a free one, and the
        // probe socket releases it at the end of the pass.
        if (m_port == 0) {
            for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
                QTcpServer probe;
                if (!probe.listen(QHostAddress::LocalHost, 0)) return false;
                const quint16 p = probe.serverPort();
                if (p != 1883 && p != 8883 && p != 9001) m_port = p;
            }
        }
        // An empty argument keeps the previous options: start(x), stop(), start() runs with x both
        // times.
        m_extra = extraConfig.isEmpty() ? m_extra : extraConfig;
        QFile conf(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!conf.open(QIODevice::WriteOnly)) return false;
        // Options after the listener line are that listener's (its TLS files, say).
        conf.write("per_listener_settings false\nallow_anonymous true\npersistence false\n"
                   "listener " + QByteArray::number(m_port) + " 127.0.0.1\n" + m_extra);
        conf.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), conf.fileName()});
        if (!m_process.waitForStarted(10000)) return false;
        // Ready once it takes a connection.
        return QTest::qWaitFor([this] {
            // A broker that has exited, for instance over a bad option, ends the wait early; the
            // state check after the wait turns that into false.
            if (m_process.state() != QProcess::Running) return true;
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            return s.waitForConnected(200);
        }, 10000) && m_process.state() == QProcess::Running;
    }
    void stop()
    {
        // Makes repeated calls harmless, and matters for the signals below: without a process the
        // id is 0, and kill with 0 would signal the test's own process group.
        if (m_process.state() == QProcess::NotRunning) return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        // Ten seconds for an orderly exit, then it is killed and waited for again so that no
        // process stays behind.
        if (!m_process.waitForFinished(10000)) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(10000);
        }
    }
    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port); }
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_extra;
};

using remotepanel::mqtt::MqttClient;
using remotepanel::mqtt::MqttMessage;

class Probe : public QObject
{
public:
    Probe(const Broker &broker, const QString &id) : m_id(id.toUtf8()), m_client(settings(broker, id))
    {
        connect(&m_client, &MqttClient::messageReceived, this,
                [this](const MqttMessage &m) { messages.append(m); });
        // Recording and the answer topic are set up before the client starts, so early messages
        // are not missed.
        m_client.subscribe(responseTopic());
        m_client.start();
    }
    bool waitConnected() { return QTest::qWaitFor([this] { return m_client.isConnected(); }, 15000); }
    MqttClient &client() { return m_client; }
    QByteArray responseTopic() const { return "test/" + m_id + "/answers"; }

    // The first message from index `from` on for which `match` holds; nullptr after the limit.
    const MqttMessage *waitFor(const QByteArray &topic,
                               const std::function<bool(const MqttMessage &)> &match,
                               int limitMs = 15000, qsizetype from = 0)
    {
        const MqttMessage *found = nullptr;
        // The condition is tested before any waiting, so a message already in the list from index
        // `from` on is found at once.
        QTest::qWaitFor([&] {
            for (qsizetype i = from; i < messages.size(); ++i)
                if (messages.at(i).topic == topic && match(messages.at(i))) {
                    // Points into the list, so it holds only until the next message is appended;
                    // use it before the event loop runs again.
                    found = &messages.at(i);
                    return true;
                }
            return false;
        }, limitMs);
        return found;
    }
    const MqttMessage *waitForPayload(const QByteArray &topic, const QByteArray &contains,
                                      int limitMs = 15000, qsizetype from = 0)
    {
        return waitFor(topic, [&](const MqttMessage &m) { return m.payload.contains(contains); },
                       limitMs, from);
    }
    // The last message on a topic so far, or an empty one.
    QByteArray last(const QByteArray &topic) const
    {
        for (qsizetype i = messages.size() - 1; i >= 0; --i)
            if (messages.at(i).topic == topic) return messages.at(i).payload;
        return {};
    }

    // A request as MQTT 5 request/response: its answer, or an empty object after the limit.
    QJsonObject request(const QByteArray &topic, const QByteArray &payload, int limitMs = 10000)
    {
        // Numbers count up from 1 within a Probe, so a late answer to request 1 is not taken for
        // the answer to request 2.
        const QByteArray correlation = QByteArray::number(++m_requests);
        // Marked before publishing, so the search covers whatever arrives from here on and skips
        // older answers.
        const qsizetype from = messages.size();
        if (!m_client.publish(topic, payload, 1, false, responseTopic(), correlation)) return {};
        const MqttMessage *answer = waitFor(
            responseTopic(), [&](const MqttMessage &m) { return m.correlationData == correlation; },
            limitMs, from);
        // A refused publish, a timeout and an answer that is not a JSON object all give the same
        // empty object.
        return answer ? QJsonDocument::fromJson(answer->payload).object() : QJsonObject();
    }

    // In order of arrival. Its size, taken before an action, serves as the `from` mark for
    // messages that follow.
    QList<MqttMessage> messages;

private:
    // Static because it runs in the initializer list, before m_client exists.
    static MqttClient::Settings settings(const Broker &broker, const QString &id)
    {
        MqttClient::Settings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = broker.port();
        // Two Probes on one broker need different ids: a broker drops the older connection when an
        // id is used again.
        s.clientId = id;
        // The broker publishes this will itself if the connection is lost without a proper
        // disconnect.
        s.willTopic = "tqv318/v1/clients/" + id.toUtf8();
        s.willPayload = "offline";
        return s;
    }

    QByteArray m_id;
    MqttClient m_client;
    int m_requests = 0;
};

} // namespace mqtttest
