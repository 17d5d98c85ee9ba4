/*
 * Runs a libmosquitto client from the Qt event loop, without a thread of the library's own. Two
 * socket notifiers and a timer call into the library, whose callbacks run inside those calls and
 * update the connection state or emit signals. afterLibraryCall() then looks for a lost connection
 * and matches the notifiers to the library's socket. A loss arms the retry timer, which leads back
 * to connectNow(). start() comes first, and disconnect() ends the client for good.
 */
#include "MqttClient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <cstring>
#include <mutex>
#include <poll.h>

Q_LOGGING_CATEGORY(lcMqtt, "remotepanel.mqtt", QtInfoMsg)

namespace remotepanel::mqtt {

namespace {

// Waits between attempts double from the first to the last value: 1, 2, 4, 8, 16 and 32 seconds,
// then 60 each time, since 64 is over the limit.
constexpr int FirstRetryMs = 1000;
constexpr int LastRetryMs = 60000;
// The library's own timing (keep-alive pings, retries) needs a look about once a second.
constexpr int MiscIntervalMs = 1000;

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString errorText(int rc)
{
    // For this code the cause is in errno, so the text must be fetched before another call can
    // overwrite it.
    if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

QByteArray readString(const mosquitto_property *props, int id)
{
    // The library allocates the string and leaves it to the caller to free, so it is copied first.
    // A missing property gives an empty array.
    char *value = nullptr;
    if (!mosquitto_property_read_string(props, id, &value, false) || !value) return {};
    QByteArray out(value);
    std::free(value);
    return out;
}

QByteArray readBinary(const mosquitto_property *props, int id)
{
    void *value = nullptr;
    uint16_t length = 0;
    if (!mosquitto_property_read_binary(props, id, &value, &length, false) || !value) return {};
    QByteArray out(static_cast<const char *>(value), length);
    std::free(value);
    return out;
}

} // namespace

// The library calls back with the object as its user data, always from inside one of our own
// calls into it, so on this thread.
struct MqttClient::Callbacks
{
    static void onConnect(mosquitto *, void *self, int rc, int, const mosquitto_property *)
    {
        auto *c = static_cast<MqttClient *>(self);
        if (rc != 0) {
            // The library ends the connection right after; the retry comes from there.
            qCWarning(lcMqtt, "%s:%u refused the connection: %s", qUtf8Printable(c->m_settings.host),
                      c->m_settings.port, mosquitto_reason_string(rc));
            return;
        }
        // Set before the signal is emitted, so that a slot on connected() can publish at once:
        // publish() refuses while this is false.
        c->m_connected = true;
        c->m_everConnected = true;
        c->m_unacknowledged = 0;
        c->m_backoffMs = FirstRetryMs;
        qCInfo(lcMqtt, "connected to %s:%u as %s", qUtf8Printable(c->m_settings.host),
               c->m_settings.port, qUtf8Printable(c->m_settings.clientId));
        // The client asks for a clean session, so the broker does not carry subscriptions over;
        // the whole list is sent again at each new connection.
        for (const auto &[topic, qos] : c->m_subscriptions)
            mosquitto_subscribe_v5(c->m_mosq, nullptr, topic.constData(), qos, 0, nullptr);
        emit c->connected();
    }

    static void onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *)
    {
        auto *c = static_cast<MqttClient *>(self);
        c->lost(rc == 0 ? QStringLiteral("disconnected") : errorText(rc));
    }

    static void onPublish(mosquitto *, void *self, int, int, const mosquitto_property *)
    {
        auto *c = static_cast<MqttClient *>(self);
        if (c->m_unacknowledged > 0) --c->m_unacknowledged;
    }

    static void onMessage(mosquitto *, void *self, const mosquitto_message *m,
                          const mosquitto_property *props)
    {
        auto *c = static_cast<MqttClient *>(self);
        // disconnect() still reads from the socket while it waits for acknowledgements; messages
        // that arrive then are dropped.
        if (c->m_stopping) return;
        MqttMessage message;
        message.topic = QByteArray(m->topic);
        // Topic and payload are copied because the library frees its message after the callback
        // returns. The length is passed since a payload may contain zero bytes.
        message.payload = QByteArray(static_cast<const char *>(m->payload), m->payloadlen);
        message.retained = m->retain;
        message.responseTopic = readString(props, MQTT_PROP_RESPONSE_TOPIC);
        message.correlationData = readBinary(props, MQTT_PROP_CORRELATION_DATA);
        emit c->messageReceived(message);
    }
};

MqttClient::MqttClient(Settings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
    // Lets the message type travel through queued connections as well.
    qRegisterMetaType<MqttMessage>();
    initLibrary();
    m_misc = new QTimer(this);
    m_misc->setInterval(MiscIntervalMs);
    connect(m_misc, &QTimer::timeout, this, [this] {
        if (!m_mosq || m_stopping) return;
        afterLibraryCall(mosquitto_loop_misc(m_mosq));
    });
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &MqttClient::connectNow);
}

MqttClient::~MqttClient()
{
    // Comes before the destroy call because its flush still uses the library object. After an
    // earlier disconnect() it returns at once.
    disconnect();
    if (m_mosq) mosquitto_destroy(m_mosq);
}

bool MqttClient::start(QString *why)
{
    if (m_started) return true;
    const QByteArray id = m_settings.clientId.toUtf8();
    // Without an ID the library makes one up, which it allows only together with a clean session.
    // The last argument is the object that the callbacks get back as self.
    m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    const auto fail = [&](const QString &reason) {
        if (why) *why = reason;
        return false;
    };
    if (!m_mosq) return fail(QStringLiteral("the MQTT client cannot be made: %1").arg(errorText(MOSQ_ERR_ERRNO)));
    // Response topic and correlation data are MQTT 5 properties, so publish() and onMessage()
    // depend on this version.
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_v5_callback_set(m_mosq, &Callbacks::onConnect);
    mosquitto_disconnect_v5_callback_set(m_mosq, &Callbacks::onDisconnect);
    mosquitto_message_v5_callback_set(m_mosq, &Callbacks::onMessage);
    mosquitto_publish_v5_callback_set(m_mosq, &Callbacks::onPublish);
    if (!m_settings.user.isEmpty()) {
        const QByteArray user = m_settings.user.toUtf8();
        const int rc = mosquitto_username_pw_set(
            m_mosq, user.constData(),
            m_settings.password.isEmpty() ? nullptr : m_settings.password.constData());
        // The library keeps its own copy.
        m_settings.password.fill('\0');
        m_settings.password.clear();
        if (rc != MOSQ_ERR_SUCCESS) return fail(QStringLiteral("the MQTT user is refused: %1").arg(errorText(rc)));
    }
    if (!m_settings.willTopic.isEmpty()) {
        // The will travels in the connect packet, so it has to be set before connectNow(). It is
        // given QoS 1 and is retained, so later subscribers see it too.
        const int rc = mosquitto_will_set_v5(m_mosq, m_settings.willTopic.constData(),
                                             int(m_settings.willPayload.size()),
                                             m_settings.willPayload.constData(), 1, true, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) return fail(QStringLiteral("the Last Will is refused: %1").arg(errorText(rc)));
    }
    if (m_settings.tls) {
        const QByteArray ca = QFile::encodeName(m_settings.caFile);
        // Without a CA file the system's certificate folder is used; the library needs one of the
        // two.
        const int rc = mosquitto_tls_set(m_mosq, ca.isEmpty() ? nullptr : ca.constData(),
                                         ca.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr,
                                         nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(QStringLiteral("TLS cannot be set up%1: %2")
                            .arg(ca.isEmpty() ? QString() : QStringLiteral(" with %1").arg(m_settings.caFile),
                                 errorText(rc)));
    }
    m_started = true;
    m_misc->start();
    // An unreachable broker does not make start() fail: the attempt ends in lost(), which arms the
    // retry, and start() still returns true.
    connectNow();
    return true;
}

void MqttClient::connectNow()
{
    if (!m_mosq || m_stopping) return;
    // The old notifiers go before the library opens a new socket. The system may give that socket
    // the same descriptor number, and syncSocket(), which compares numbers, would then keep
    // notifiers made for the old one.
    dropSocket();
    int rc;
    if (!m_hostSet) {
        const QByteArray host = m_settings.host.toUtf8();
        rc = mosquitto_connect_bind_async(m_mosq, host.constData(), m_settings.port,
                                          m_settings.keepAliveSeconds, nullptr);
        // Set whether or not the attempt worked; from then on the library reconnects with the
        // host, port and keep-alive it was given.
        m_hostSet = true;
    } else {
        rc = mosquitto_reconnect_async(m_mosq);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(errorText(rc));
        return;
    }
    syncSocket();
}

void MqttClient::afterLibraryCall(int rc)
{
    if (m_stopping) return;
    // An error alone is not a loss: the connection counts as gone only when the library has no
    // socket left. The disconnect callback may have reported the same loss already, which lost()
    // allows for.
    if (rc != MOSQ_ERR_SUCCESS && mosquitto_socket(m_mosq) == -1) lost(errorText(rc));
    syncSocket();
}

void MqttClient::syncSocket()
{
    // While stopping, the descriptor counts as absent, so no new notifiers are made.
    const int fd = m_mosq && !m_stopping ? mosquitto_socket(m_mosq) : -1;
    if (fd != m_fd) {
        dropSocket();
        if (fd >= 0) {
            m_fd = fd;
            m_read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            m_write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
            connect(m_read, &QSocketNotifier::activated, this,
                    [this] { afterLibraryCall(mosquitto_loop_read(m_mosq, 1)); });
            connect(m_write, &QSocketNotifier::activated, this,
                    [this] { afterLibraryCall(mosquitto_loop_write(m_mosq, 1)); });
        }
    }
    // An idle socket is nearly always writable, so a write notifier left on would fire without
    // pause. It is on only while the library has something to send.
    if (m_write) m_write->setEnabled(mosquitto_want_write(m_mosq));
}

void MqttClient::dropSocket()
{
    // Possibly from inside one of their own signals: they go once it has returned.
    for (QSocketNotifier *n : {m_read, m_write}) {
        if (!n) continue;
        n->setEnabled(false);
        n->disconnect(this);
        n->deleteLater();
    }
    m_read = m_write = nullptr;
    m_fd = -1;
}

void MqttClient::lost(const QString &why)
{
    const bool was = m_connected;
    m_connected = false;
    if (m_stopping) return;
    // One failure can arrive twice, from the callback and from the return code. The first report
    // arms the timer; the second must not restart it or double the wait again.
    if (m_retry->isActive()) return;
    if (was)
        qCWarning(lcMqtt, "the connection to %s:%u ended: %s", qUtf8Printable(m_settings.host),
                  m_settings.port, qUtf8Printable(why));
    else
        qCInfo(lcMqtt, "cannot connect to %s:%u (%s%s); trying again in %d s",
               qUtf8Printable(m_settings.host), m_settings.port, qUtf8Printable(why),
               m_settings.tls ? "; over TLS the broker's certificate must be issued for that name "
                                "by a CA of the system's store or of --mqtt-ca"
                              : "",
               m_backoffMs / 1000);
    m_retry->start(m_backoffMs);
    // Doubled after the timer has started, so the new value is for the next failure. onConnect()
    // sets it back to the first wait once the broker accepts.
    m_backoffMs = qMin(m_backoffMs * 2, LastRetryMs);
    // The socket may still be the library's until this call returns; it is looked at again then.
    QTimer::singleShot(0, this, [this] { syncSocket(); });
    if (was) emit disconnected(why);
}

bool MqttClient::publish(const QByteArray &topic, const QByteArray &payload, int qos, bool retain,
                         const QByteArray &responseTopic, const QByteArray &correlationData)
{
    // Nothing is queued while offline: the caller gets false and has to send again after
    // connected().
    if (!m_connected || m_stopping) return false;
    mosquitto_property *props = nullptr;
    if (!responseTopic.isEmpty())
        mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, responseTopic.constData());
    if (!correlationData.isEmpty())
        mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA,
                                      correlationData.constData(), uint16_t(correlationData.size()));
    const int rc = mosquitto_publish_v5(m_mosq, nullptr, topic.constData(), int(payload.size()),
                                        payload.constData(), qos, retain, props);
    // The list stays the caller's after the publish call, so it is freed on success and failure
    // alike.
    mosquitto_property_free_all(&props);
    if (rc == MOSQ_ERR_SUCCESS && qos > 0) ++m_unacknowledged;
    if (rc != MOSQ_ERR_SUCCESS)
        qCWarning(lcMqtt, "publishing on %s failed: %s", topic.constData(),
                  qUtf8Printable(errorText(rc)));
    // Only a missing connection is passed on as an error. Other failures concern this one message,
    // so they are reported as success here and the call just brings the notifiers up to date with
    // what was queued.
    afterLibraryCall(rc == MOSQ_ERR_NO_CONN ? rc : MOSQ_ERR_SUCCESS);
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttClient::subscribe(const QByteArray &topic, int qos)
{
    // A topic already in the list keeps its first QoS, and nothing is sent for it.
    for (const auto &s : std::as_const(m_subscriptions))
        if (s.first == topic) return;
    m_subscriptions.append({topic, qos});
    // While offline, keeping the entry is enough: onConnect() sends the list.
    if (!m_connected) return;
    mosquitto_subscribe_v5(m_mosq, nullptr, topic.constData(), qos, 0, nullptr);
    syncSocket();
}

void MqttClient::unsubscribe(const QByteArray &topic)
{
    const auto removed = m_subscriptions.removeIf([&](const auto &s) { return s.first == topic; });
    // Offline, taking the entry off the list is all it needs, since the next connection will not
    // ask for it.
    if (!removed || !m_connected) return;
    mosquitto_unsubscribe_v5(m_mosq, nullptr, topic.constData(), nullptr);
    syncSocket();
}

// Drives the socket directly, without the event loop, until the library has nothing to write and,
// when acknowledged is set, no counted message is outstanding. It gives up at the deadline or on a
// socket error.
void MqttClient::flush(const QDeadlineTimer &deadline, bool acknowledged)
{
    while (m_mosq && !deadline.hasExpired()) {
        const bool writing = mosquitto_want_write(m_mosq);
        const bool reading = acknowledged && m_unacknowledged > 0;
        if (!writing && !reading) return;
        const int fd = mosquitto_socket(m_mosq);
        if (fd < 0) return;
        pollfd p{fd, short((writing ? POLLOUT : 0) | (reading ? POLLIN : 0)), 0};
        // At least 1 ms is passed, because a negative timeout would make poll() wait without end.
        // A result of zero or less, a time-out or an error, ends the flush.
        if (::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0) return;
        if ((p.revents & POLLOUT) && mosquitto_loop_write(m_mosq, 1) != MOSQ_ERR_SUCCESS) return;
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) &&
            mosquitto_loop_read(m_mosq, 1) != MOSQ_ERR_SUCCESS)
            return;
    }
}

void MqttClient::disconnect(int limitMs)
{
    if (m_stopping || !m_mosq) return;
    // Set before the flush, so that a connection ending meanwhile makes lost() return without
    // arming a retry. It is not cleared again, so connectNow() does nothing from here on.
    m_stopping = true;
    m_retry->stop();
    m_misc->stop();
    if (m_connected) {
        // Everything sent is acknowledged before the end: a socket closed with acknowledgements
        // still unread is reset, and the broker may then lose what it had not read yet.
        const QDeadlineTimer deadline(limitMs);
        // Both flushes share one deadline, so together they stay within about limitMs. The second
        // only has to get the disconnect packet out, so it does not wait for acknowledgements.
        flush(deadline, true);
        mosquitto_disconnect_v5(m_mosq, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
        flush(deadline, false);
    }
    m_connected = false;
    dropSocket();
}

} // namespace remotepanel::mqtt
