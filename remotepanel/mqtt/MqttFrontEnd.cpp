#include "MqttFrontEnd.h"

#include "MqttClient.h"
#include "MqttCredentials.h"
#include "MqttPayloads.h"
#include "PanelSession.h"
#include "StoredSettings.h"

#include <QHash>
#include <QSysInfo>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QQueue>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdio>
#include <deque>

Q_LOGGING_CATEGORY(lcMqttFront, "remotepanel.mqtt.session", QtInfoMsg)

using namespace buslink;

namespace remotepanel::mqtt {

namespace {

constexpr int RememberedRequests = 256;
constexpr int MaxWaitingExchanges = 8;
constexpr qsizetype MaxResponseTopic = 512;

// Bytes of the line as text, one character per byte; byte 0, which JSON text cannot carry
// raw, as U+2400 (the D-Bus server's mapping).
QString lineText(const QByteArray &bytes)
{
    QString out = QString::fromLatin1(bytes);
    out.replace(QChar(u'\0'), QChar(0x2400));
    return out;
}

bool publishableTopic(const QByteArray &topic)
{
    return !topic.isEmpty() && topic.size() <= MaxResponseTopic && !topic.contains('+') &&
           !topic.contains('#') && !topic.contains('\0') && QString::fromUtf8(topic).toUtf8() == topic;
}

QString newLease()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

class MqttFrontEnd : public QObject
{
    Q_OBJECT
public:
    MqttFrontEnd(PanelSession &session, const MqttOptions &options, MqttClient::Settings settings,
                 const QByteArray &base)
        : m_session(&session), m_options(options), m_base(base), m_client(std::move(settings), this)
    {
        m_displayTime = m_stateTime = QDateTime::currentDateTimeUtc();
        connect(&m_client, &MqttClient::connected, this, &MqttFrontEnd::publishAll);
        connect(&m_client, &MqttClient::messageReceived, this, &MqttFrontEnd::onMessage);
        connect(&session, &PanelSession::displayChanged, this, [this] {
            ++m_seq;
            m_displayTime = QDateTime::currentDateTimeUtc();
            publishDisplay();
        });
        connect(&session, &PanelSession::linkStateChanged, this, [this] {
            m_stateTime = QDateTime::currentDateTimeUtc();
            publishState();
        });
        connect(&session, &PanelSession::commandSent, this, [this](const QByteArray &command) {
            // A click of Escape: its release follows once the press has gone out, so that it
            // does not take the press's place in the slot.
            if (m_escapeRelease && command == "M108") {
                m_escapeRelease = false;
                if (m_session) m_session->releaseKey(PanelKey::Escape);
            }
        });
        connect(&session, &PanelSession::ended, this, &MqttFrontEnd::end);
        m_leaseTimer.setSingleShot(true);
        connect(&m_leaseTimer, &QTimer::timeout, this,
                [this] { endLease(QStringLiteral("no key for %1 s").arg(m_options.leaseSeconds)); });
        m_client.subscribe(m_base + "/control");
        m_client.subscribe(m_base + "/key");
        m_client.subscribe(m_base + "/exchange");
    }

    ~MqttFrontEnd() override { end(); }

    bool start(QString *why) { return m_client.start(why); }

private:
    struct Remembered
    {
        QByteArray answer; // empty while the request is still being carried out
        QList<MqttMessage> waiting;
    };
    struct Lease
    {
        QString token;
        Holder holder;
    };

    QByteArray topic(const char *leaf) const { return m_base + '/' + leaf; }

    void publishAll()
    {
        publishState();
        publishDisplay();
        publishOperator();
        m_client.publish(topic("status"), m_ended ? "offline" : "online", 1, true);
    }
    void publishState()
    {
        if (!m_session) return;
        m_client.publish(topic("state"), statePayload(m_session->linkStatus(), m_stateTime), 1, true);
    }
    void publishDisplay()
    {
        if (!m_session) return;
        m_client.publish(topic("display"), displayPayload(m_session->display(), m_seq, m_displayTime),
                         1, true);
    }
    void publishOperator()
    {
        m_client.publish(topic("operator"),
                         operatorPayload(m_lease ? std::optional(m_lease->holder) : std::nullopt), 1,
                         true);
    }

    void end()
    {
        if (m_ended) return;
        m_ended = true;
        m_leaseTimer.stop();
        if (m_session) publishState();
        m_client.publish(topic("status"), "offline", 1, true);
        m_client.disconnect();
    }

    // Requests.

    void onMessage(const MqttMessage &m)
    {
        if (m_ended || !m_session) return;
        if (m.topic.startsWith(ClientsPrefix)) {
            // A retained "offline" is an earlier connection's: only a live one ends the lease.
            if (m_lease && !m.retained && m.payload == "offline" &&
                m.topic.mid(ClientsPrefix.size()) == m_lease->holder.client.toUtf8())
                endLease(QStringLiteral("its holder went offline"));
            return;
        }
        if (!m.topic.startsWith(m_base + '/')) return;
        const QString leaf = QString::fromUtf8(m.topic.mid(m_base.size() + 1));

        if (!m.responseTopic.isEmpty() && !publishableTopic(m.responseTopic))
            return logRefusal(leaf, QStringLiteral("the response topic is not a topic to publish on"));
        if (m.correlationData.size() > MaxCorrelationBytes)
            return reply(m, answerRefused(QStringLiteral("the correlation data has %1 bytes, more than %2")
                                              .arg(m.correlationData.size())
                                              .arg(MaxCorrelationBytes)),
                         leaf);

        QString why;
        const std::optional<Request> request = parseRequest(leaf, m.payload, &why);
        const QString id = request ? request->id : requestId(m.payload);
        if (!id.isEmpty()) {
            if (auto it = m_done.find(id); it != m_done.end()) {
                // Seen before (a redelivery, a retry): answered again, carried out once.
                if (it->answer.isEmpty())
                    it->waiting.append(m);
                else
                    reply(m, it->answer, leaf);
                return;
            }
            remember(id);
        }
        if (!request) return finish(id, m, answerRefused(why), leaf);
        carryOut(*request, m, leaf);
    }

    void carryOut(const Request &r, const MqttMessage &m, const QString &leaf)
    {
        switch (r.kind) {
        case Request::Take: {
            if (m_lease && m_lease->holder.client != r.client)
                m_client.unsubscribe(ClientsPrefix + m_lease->holder.client.toUtf8());
            const QDateTime now = QDateTime::currentDateTimeUtc();
            m_lease = Lease{newLease(), {r.client, r.name, now, leaseEnd(now)}};
            m_leaseTimer.start(m_options.leaseSeconds * 1000);
            m_client.subscribe(ClientsPrefix + r.client.toUtf8());
            qCInfo(lcMqttFront, "%s: control taken by %s (%s)", m_base.constData(),
                   qUtf8Printable(r.name), qUtf8Printable(r.client));
            publishOperator();
            return finish(r.id, m,
                          answerOk({{QStringLiteral("lease"), m_lease->token},
                                    {QStringLiteral("expires"), isoTime(m_lease->holder.expires)}}),
                          leaf);
        }
        case Request::Release:
            if (!m_lease || m_lease->token != r.lease)
                return finish(r.id, m, answerRefused(QStringLiteral("that is not the current lease")), leaf);
            endLease(QStringLiteral("released"));
            return finish(r.id, m, answerOk(), leaf);
        case Request::Key: {
            if (const QString refusal = leaseRefusal(r.lease); !refusal.isEmpty())
                return finish(r.id, m, answerRefused(refusal), leaf);
            if (m_session->hasEnded())
                return finish(r.id, m, answerRefused(QStringLiteral("the session has ended")), leaf);
            if (!pressInSlot(r.key, r.action))
                return finish(r.id, m, answerRefused(QStringLiteral("the session did not take the key")), leaf);
            renewLease();
            return finish(r.id, m, answerOk(), leaf);
        }
        case Request::Exchange:
            if (r.command)
                if (const QString refusal = leaseRefusal(r.lease); !refusal.isEmpty())
                    return finish(r.id, m, answerRefused(refusal), leaf);
            if (m_session->hasEnded())
                return finish(r.id, m, answerRefused(QStringLiteral("the session has ended")), leaf);
            if (m_exchanges.size() >= MaxWaitingExchanges)
                return finish(r.id, m,
                              answerRefused(QStringLiteral("%1 exchanges are waiting already; try again")
                                                .arg(MaxWaitingExchanges)),
                              leaf);
            if (r.command) renewLease();
            m_exchanges.push_back({r, m, leaf});
            if (m_exchanges.size() == 1) runNextExchange();
            return;
        }
    }

    QString leaseRefusal(const QString &lease) const
    {
        if (!m_lease)
            return QStringLiteral("nobody holds control: take it on %1 first")
                .arg(QString::fromUtf8(m_base + "/control"));
        if (lease != m_lease->token)
            return QStringLiteral("control is held by %1 (%2)")
                .arg(m_lease->holder.name, m_lease->holder.client);
        return {};
    }

    // The key into the session's one slot, as the window's button does it; true once it is there.
    bool pressInSlot(PanelKey key, KeyAction action)
    {
        PanelSession &s = *m_session;
        const bool arrow = key == PanelKey::Up || key == PanelKey::Down ||
                           key == PanelKey::Left || key == PanelKey::Right;
        switch (action) {
        case KeyAction::Click:
            s.pressKey(key);
            if (arrow) s.releaseKey(key);
            else if (key == PanelKey::Escape) m_escapeRelease = true;
            return s.KeyPending;
        case KeyAction::Press:
            s.pressKey(key);
            return s.KeyPending;
        case KeyAction::Release:
            // A held arrow stops repeating; Left and Escape also tell the instrument.
            s.releaseKey(key);
            return true;
        }
        return false;
    }

    QDateTime leaseEnd(const QDateTime &from) const
    {
        return from.addSecs(m_options.leaseSeconds);
    }

    void renewLease()
    {
        if (!m_lease) return;
        m_lease->holder.expires = leaseEnd(QDateTime::currentDateTimeUtc());
        m_leaseTimer.start(m_options.leaseSeconds * 1000);
        publishOperator();
    }

    void endLease(const QString &why)
    {
        if (!m_lease) return;
        qCInfo(lcMqttFront, "%s: control of %s ends: %s", m_base.constData(),
               qUtf8Printable(m_lease->holder.client), qUtf8Printable(why));
        m_client.unsubscribe(ClientsPrefix + m_lease->holder.client.toUtf8());
        m_lease.reset();
        m_leaseTimer.stop();
        publishOperator();
    }

    // Exchanges, one at a time, each between two poll steps.

    struct Exchange
    {
        Request request;
        MqttMessage message;
        QString leaf;
    };

    void runNextExchange()
    {
        if (m_exchanges.empty() || !m_session) return;
        m_session->runBetweenSteps([self = QPointer<MqttFrontEnd>(this)] {
            if (!self || !self->m_session) return;
            self->runExchange();
        });
    }

    void runExchange()
    {
        PanelSession &s = *m_session;
        const Exchange e = m_exchanges.front();
        QByteArray answer;
        if (s.hasEnded()) {
            answer = answerRefused(QStringLiteral("the session has ended"));
        } else {
            // Its wait lets events run; the poll timer stays off meanwhile, so that no step
            // puts a block of its own on the line in the middle of this one.
            QTimer &poll = s.tmrComms();
            const bool polling = poll.isActive();
            poll.stop();
            clsZelbusControl &bus = s.zelbus;
            bus.Send(e.request.block, e.request.command ? zb_COMMAND : zb_ENQUIRY, std::nullopt, false);
            erTypes error = bus.LastError();
            QByteArray reply;
            QJsonArray items;
            if (!e.request.command && error == er_NONE) {
                reply = bus.Receive();
                error = bus.LastError();
                if (error == er_NONE && bus.Protocol() == pc_Zelbus) {
                    const QVariantList labels = bus.ZelbusLabels().toList();
                    QHash<QByteArray, int16_t> seen;
                    for (qsizetype i = 1; i < labels.size(); ++i) {
                        const QByteArray label = labels.at(i).toByteArray();
                        const int16_t occurrence = ++seen[label];
                        items.append(QJsonArray{lineText(label),
                                                lineText(bus.GetZelbusItem(label, occurrence))});
                    }
                }
            }
            const QString text = bus.LastErrorDescription();
            if (polling && !s.hasEnded() && !s.quitRequested()) poll.start();
            answer = answerOk({{QStringLiteral("reply"), lineText(reply)},
                               {QStringLiteral("items"), items},
                               {QStringLiteral("lastError"), int(error)},
                               {QStringLiteral("lastErrorText"), text}});
        }
        if (!m_exchanges.empty()) m_exchanges.pop_front();
        finish(e.request.id, e.message, answer, e.leaf);
        runNextExchange();
    }

    // Answers.

    void remember(const QString &id)
    {
        m_done.insert(id, {});
        m_order.enqueue(id);
        while (m_order.size() > RememberedRequests)
            m_done.remove(m_order.dequeue());
    }

    void finish(const QString &id, const MqttMessage &m, const QByteArray &answer, const QString &leaf)
    {
        QList<MqttMessage> waiting;
        if (!id.isEmpty())
            if (auto it = m_done.find(id); it != m_done.end()) {
                it->answer = answer;
                waiting = std::exchange(it->waiting, {});
            }
        reply(m, answer, leaf);
        for (const MqttMessage &again : waiting)
            reply(again, answer, leaf);
    }

    void reply(const MqttMessage &m, const QByteArray &answer, const QString &leaf)
    {
        if (m.responseTopic.isEmpty()) {
            // Nobody to tell: a refusal goes to the log.
            if (answer.contains("\"ok\":false")) logRefusal(leaf, QString::fromUtf8(answer));
            return;
        }
        // Correlation data that is too long is refused, and not echoed.
        const bool echo = m.correlationData.size() <= MaxCorrelationBytes;
        m_client.publish(m.responseTopic, answer, 1, false, {}, echo ? m.correlationData : QByteArray());
    }

    void logRefusal(const QString &leaf, const QString &why)
    {
        qCInfo(lcMqttFront, "%s/%s: a request refused: %s", m_base.constData(), qUtf8Printable(leaf),
               qUtf8Printable(why));
    }

    inline static const QByteArray ClientsPrefix = QByteArrayLiteral("tqv318/v1/clients/");

    QPointer<PanelSession> m_session;
    MqttOptions m_options;
    QByteArray m_base;
    MqttClient m_client;
    quint64 m_seq = 1;
    QDateTime m_displayTime;
    QDateTime m_stateTime;
    std::optional<Lease> m_lease;
    QTimer m_leaseTimer;
    QHash<QString, Remembered> m_done;
    QQueue<QString> m_order;
    std::deque<Exchange> m_exchanges;
    bool m_escapeRelease = false;
    bool m_ended = false;
};

} // namespace

std::unique_ptr<QObject> startMqttFrontEnd(PanelSession &session, const MqttOptions &options)
{
    MqttCredentials credentials;
    QString why;
    if (!readCredentials(options, &credentials, &why)) {
        std::fprintf(stderr, "remotepanel: %s\n", qPrintable(why));
        return nullptr;
    }
    const QString host = topicHostName(options.hostName.isEmpty() ? QSysInfo::machineHostName()
                                                                  : options.hostName);
    const int port = options.comPort > 0 ? options.comPort : StoredSettings::LinkPort();
    const QByteArray base = QStringLiteral("tqv318/v1/%1/COM%2").arg(host).arg(port).toUtf8();

    MqttClient::Settings settings;
    settings.host = options.host;
    settings.port = options.port;
    settings.tls = options.tls;
    settings.caFile = options.caFile;
    settings.clientId = QStringLiteral("tqv318-%1-COM%2").arg(host).arg(port);
    settings.user = credentials.user;
    settings.password = std::exchange(credentials.password, {});
    settings.willTopic = base + "/status";
    settings.willPayload = "offline";
    auto frontEnd = std::make_unique<MqttFrontEnd>(session, options, std::move(settings), base);
    if (!frontEnd->start(&why)) {
        std::fprintf(stderr, "remotepanel: %s\n", qPrintable(why));
        return nullptr;
    }
    std::printf("remotepanel: %s on mqtt%s://%s:%u\n", base.constData(), options.tls ? "s" : "",
                qPrintable(options.host), options.port);
    std::fflush(stdout);
    return frontEnd;
}

} // namespace remotepanel::mqtt

#include "MqttFrontEnd.moc"
