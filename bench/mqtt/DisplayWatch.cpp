/*
 * Collects display messages on libmosquitto's network thread and keeps them by port for another
 * thread to query. start connects and then waits for a flag: onConnect subscribes, and onSubscribe
 * sets the flag once the broker acknowledges. onMessage stamps, parses and stores each message,
 * and arrivalWith and portsShowing search what is stored. m_mutex guards the arrivals, the
 * counters and the flag, which both threads use.
 */
#include "DisplayWatch.h"

#include "ProcCpu.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <mosquitto.h>

namespace benchmqtt {

namespace {

constexpr char Topic[] = "tqv318/v1/+/+/display";
// Whatever an instrument might send, a display is small; a bigger message is not one.
constexpr int MaxPayload = 64 * 1024;

// One byte per array element, so the code 223 becomes the byte 0xDF. A missing value or one that
// is not an array gives an empty result.
QByteArray codes(const QJsonValue &value)
{
    QByteArray out;
    for (const QJsonValue &c : value.toArray())
        out.append(char(c.toInt()));
    return out;
}

// "tqv318/v1/<host>/COM<n>/display" -> n, or 0.
int portOf(const char *topic)
{
    const QList<QByteArray> parts = QByteArray(topic).split('/');
    // Five parts are needed: "tqv318/v1/host/COM12/display" gives 12, while "COMx" fails the
    // conversion and gives 0, which onMessage counts as malformed.
    if (parts.size() != 5 || !parts[3].startsWith("COM")) return 0;
    bool ok = false;
    const int n = parts[3].mid(3).toInt(&ok);
    return ok ? n : 0;
}

} // namespace

DisplayWatch::DisplayWatch()
{
    mosquitto_lib_init();
}

DisplayWatch::~DisplayWatch()
{
    stop();
    mosquitto_lib_cleanup();
}

bool DisplayWatch::start(quint16 port, QString *error)
{
    // The null id makes the library choose one, which needs the clean session. The last argument
    // comes back to the callbacks as self.
    m_client = mosquitto_new(nullptr, true, this);
    if (!m_client) {
        *error = QStringLiteral("mosquitto_new failed");
        return false;
    }
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_callback_set(m_client, &DisplayWatch::onConnect);
    mosquitto_subscribe_callback_set(m_client, &DisplayWatch::onSubscribe);
    mosquitto_message_callback_set(m_client, &DisplayWatch::onMessage);
    int rc = mosquitto_connect(m_client, "127.0.0.1", port, 10);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_start(m_client);
    // A failed client is left for stop to destroy. m_started is still false then, so stop does not
    // try to join a thread that never ran.
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("the subscriber cannot connect: %1")
                     .arg(QString::fromUtf8(mosquitto_strerror(rc)));
        return false;
    }
    m_started = true;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        {
            // The inner block releases the mutex before the sleep, so that onSubscribe can take
            // it.
            QMutexLocker lock(&m_mutex);
            if (m_subscribed) return true;
        }
        QThread::msleep(5);
    }
    *error = QStringLiteral("the subscriber's subscription was not acknowledged");
    return false;
}

void DisplayWatch::stop()
{
    if (!m_client) return;
    if (m_started) {
        // Disconnecting comes first: it ends the network loop, and the unforced loop_stop waits
        // for that thread to finish.
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
    }
    mosquitto_destroy(m_client);
    m_client = nullptr;
    m_started = false;
}

void DisplayWatch::onConnect(mosquitto *client, void *, int rc)
{
    // Subscribing here rather than in start also covers a reconnection, where a clean session has
    // lost its subscription.
    if (rc == 0) mosquitto_subscribe(client, nullptr, Topic, 1);
}

void DisplayWatch::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    auto *watch = static_cast<DisplayWatch *>(self);
    QMutexLocker lock(&watch->m_mutex);
    watch->m_subscribed = true;
}

void DisplayWatch::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    const qint64 now = benchpanel::monotonicNs();
    auto *watch = static_cast<DisplayWatch *>(self);
    Arrival a;
    a.ns = now;
    const int port = portOf(message->topic);
    bool ok = port > 0 && message->payloadlen <= MaxPayload;
    if (ok) {
        const QJsonObject o =
            QJsonDocument::fromJson(
                QByteArray(static_cast<const char *>(message->payload), message->payloadlen))
                .object();
        // A message without "codes2" counts as malformed. Without "blank" it is stored as blank,
        // so portsShowing ignores it.
        ok = o.contains(QLatin1String("codes2"));
        a.line1 = codes(o.value(QLatin1String("codes1")));
        a.line2 = codes(o.value(QLatin1String("codes2")));
        a.blank = o.value(QLatin1String("blank")).toBool(true);
    }
    // Taken only after the parsing, so that queries from the other thread are held up briefly.
    QMutexLocker lock(&watch->m_mutex);
    ++watch->m_messages;
    if (!ok) {
        ++watch->m_malformed;
        return;
    }
    watch->m_arrivals[port].append(a);
}

qint64 DisplayWatch::arrivalWith(int port, const QByteArray &mark, qint64 afterNs) const
{
    QMutexLocker lock(&m_mutex);
    // The list is in order of arrival, so the first match is the earliest.
    for (const Arrival &a : m_arrivals.value(port))
        if (a.ns >= afterNs && a.line2.contains(mark)) return a.ns;
    return 0;
}

int DisplayWatch::portsShowing(const QList<int> &ports, qint64 sinceNs) const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (const int port : ports) {
        const QList<Arrival> list = m_arrivals.value(port);
        // any_of adds at most 1 for a port, however many screens it published.
        n += std::any_of(list.begin(), list.end(), [&](const Arrival &a) {
            return a.ns >= sinceNs && !a.blank && !a.line1.trimmed().isEmpty();
        });
    }
    return n;
}

int DisplayWatch::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

int DisplayWatch::malformed() const
{
    QMutexLocker lock(&m_mutex);
    return m_malformed;
}

void DisplayWatch::clear()
{
    QMutexLocker lock(&m_mutex);
    // m_subscribed stays set, since the connection outlives the phases.
    m_arrivals.clear();
    m_messages = 0;
    m_malformed = 0;
}

} // namespace benchmqtt
