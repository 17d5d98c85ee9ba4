#pragma once

// An MQTT subscriber to every instrument's display topic. libmosquitto's network thread takes
// each message's arrival time (CLOCK_MONOTONIC) before anything else, so a busy main thread (the
// panel window of this process polls there) never delays the figure.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

struct mosquitto;
struct mosquitto_message;

namespace benchmqtt {

struct Arrival
{
    qint64 ns = 0;
    QByteArray line1; // the instrument's character codes, as its own log would show them
    QByteArray line2;
    bool blank = true;
};

class DisplayWatch
{
public:
    DisplayWatch();
    ~DisplayWatch();
    DisplayWatch(const DisplayWatch &) = delete;
    DisplayWatch &operator=(const DisplayWatch &) = delete;

    // Connects to the broker and subscribes to tqv318/v1/+/+/display; true once subscribed.
    bool start(quint16 port, QString *error);
    void stop();

    // The first display of COM<port> that arrived at or after `afterNs` and holds `mark` in its
    // second line; 0 when none has.
    qint64 arrivalWith(int port, const QByteArray &mark, qint64 afterNs) const;
    // The ports that published the instrument's screen (not blank) at or after `sinceNs`.
    int portsShowing(const QList<int> &ports, qint64 sinceNs) const;
    int messages() const;
    int malformed() const;
    // Forgets what arrived: a new phase of the run, whose sessions publish anew.
    void clear();

private:
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onConnect(mosquitto *, void *self, int rc);
    static void onSubscribe(mosquitto *, void *self, int, int, const int *);

    mosquitto *m_client = nullptr;
    mutable QMutex m_mutex;
    QHash<int, QList<Arrival>> m_arrivals;
    int m_messages = 0;
    int m_malformed = 0;
    bool m_subscribed = false;
    bool m_started = false;
};

} // namespace benchmqtt
