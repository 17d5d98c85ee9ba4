#pragma once

// One MQTT 5 connection (libmosquitto) run by the event loop of the thread the object lives on:
// its socket on QSocketNotifiers (writing watched only while the library has something to
// send), its keep-alive and retries on QTimers. No thread or loop of its own. It connects
// without waiting (a host name is looked up by the system's resolver, which may hold the thread
// briefly; an address does not), and when the connection ends it connects again by itself,
// 1 s after the first failure, doubling to 60 s, and subscribes again to what it was asked to.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QDeadlineTimer;
class QSocketNotifier;
class QTimer;
struct mosquitto;

namespace remotepanel::mqtt {

struct MqttMessage
{
    QByteArray topic;
    QByteArray payload;
    bool retained = false; // delivered as a retained message (not a live publish)
    QByteArray responseTopic;
    QByteArray correlationData;
};

class MqttClient : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        QString host;
        quint16 port = 1883;
        bool tls = false;
        QString caFile; // with tls: this CA file instead of the system's store
        QString clientId;
        QString user;
        QByteArray password;
        int keepAliveSeconds = 10;
        QByteArray willTopic; // the Last Will, retained at QoS 1; empty: none
        QByteArray willPayload;
    };

    explicit MqttClient(Settings settings, QObject *parent = nullptr);
    // Ends the connection as disconnect() does.
    ~MqttClient() override;

    // Starts connecting; false, with the reason, when the library refuses the settings.
    bool start(QString *why = nullptr);
    bool isConnected() const { return m_connected; }

    // Only while connected (what is to be known after a reconnect is published again on
    // connected()); false when it was not sent.
    bool publish(const QByteArray &topic, const QByteArray &payload, int qos, bool retain,
                 const QByteArray &responseTopic = {}, const QByteArray &correlationData = {});
    // Remembered, and subscribed again on every connect.
    void subscribe(const QByteArray &topic, int qos = 1);
    void unsubscribe(const QByteArray &topic);

    // Sends what is queued and waits for the broker to acknowledge it, then a DISCONNECT, all
    // within limitMs; no reconnect follows.
    void disconnect(int limitMs = 1000);

Q_SIGNALS:
    void connected();
    void disconnected(const QString &why);
    void messageReceived(const remotepanel::mqtt::MqttMessage &message);

private:
    struct Callbacks;
    void connectNow();
    void afterLibraryCall(int rc);
    void syncSocket();
    void dropSocket();
    void lost(const QString &why);
    void flush(const QDeadlineTimer &deadline, bool acknowledged);

    Settings m_settings;
    ::mosquitto *m_mosq = nullptr;
    QSocketNotifier *m_read = nullptr;
    QSocketNotifier *m_write = nullptr;
    QTimer *m_misc = nullptr;
    QTimer *m_retry = nullptr;
    int m_fd = -1;
    int m_backoffMs = 1000;
    int m_unacknowledged = 0; // QoS 1 publishes the broker has not acknowledged yet
    bool m_started = false;
    bool m_connected = false;
    bool m_stopping = false;
    bool m_everConnected = false;
    bool m_hostSet = false;
    QList<std::pair<QByteArray, int>> m_subscriptions;
};

} // namespace remotepanel::mqtt

Q_DECLARE_METATYPE(remotepanel::mqtt::MqttMessage)
