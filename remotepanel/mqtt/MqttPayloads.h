#pragma once

// The JSON of the broker topics (docs/mqtt.md): what a session publishes, and the requests it
// takes, checked field by field before anything acts on them.

#include "PanelDisplay.h"
#include "PanelKey.h"
#include "PanelLink.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace remotepanel::mqtt {

inline constexpr qsizetype MaxRequestBytes = 4096;
inline constexpr qsizetype MaxCorrelationBytes = 64;
inline constexpr qsizetype MaxIdChars = 64;
inline constexpr qsizetype MaxBlockChars = 200;

QString isoTime(const QDateTime &time);
// "open", "gone", ...: the topic's words for a link state.
QString stateWord(LinkState state);

QByteArray statePayload(const LinkStatus &status, const QDateTime &time);
QByteArray displayPayload(const PanelDisplay &display, quint64 seq, const QDateTime &time);

struct Holder
{
    QString client;
    QString name;
    QDateTime since;
    QDateTime expires;
};
QByteArray operatorPayload(const std::optional<Holder> &holder);

QByteArray answerOk(QJsonObject fields = {});
QByteArray answerRefused(const QString &reason);

enum class KeyAction { Click, Press, Release };

struct Request
{
    enum Kind { Take, Release, Key, Exchange };
    Kind kind = Take;
    QString id;     // empty: none given
    QString client; // take
    QString name;   // take
    QString lease;  // release, key, command; empty when not given
    PanelKey key = PanelKey::Enter;
    KeyAction action = KeyAction::Click;
    QByteArray block; // exchange
    bool command = false;
};

// The request of a publish on <base>/<topic> ("control", "key", "exchange"); nullopt, with the
// reason, for anything malformed.
std::optional<Request> parseRequest(const QString &topic, const QByteArray &payload, QString *why);

// The id of a payload that may be malformed otherwise, so that a refusal can be remembered too.
QString requestId(const QByteArray &payload);

// A client id as a topic level: A-Z a-z 0-9 . _ -, 1 to 64 characters.
bool isClientId(const QString &text);

} // namespace remotepanel::mqtt
