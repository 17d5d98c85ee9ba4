/*
 * Converts between the session's values and the JSON on the broker. The outgoing half builds
 * compact objects for state, display, operator and answers from what it is handed. The incoming
 * half goes through parseRequest, which checks size, then JSON syntax, then the id, and then the
 * fields of the one topic concerned, using the small text and lease readers. The first failing
 * check writes its reason and yields nullopt, so a caller never sees a half-filled request.
 * Nothing here keeps state between calls, and whether a lease is still valid is not decided here.
 */
#include "MqttPayloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace remotepanel::mqtt {

namespace {

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The result has at least 16 characters even for a short or empty line: a line of two bytes is
// followed by 14 spaces if each byte maps to one character.
QString padded(const QByteArray &line)
{
    QString text;
    for (const char c : line.left(16))
        text += PanelDisplay::character(quint8(c));
    return text.leftJustified(16, u' ');
}

// Unlike the padded text, this list is as short as the line itself: "AB" gives [65,66] and an
// empty line gives []. The cast through quint8 keeps bytes above 127 positive, so 0xDF is sent as
// 223 and not as -33 where char is signed.
QJsonArray codes(const QByteArray &line)
{
    QJsonArray out;
    for (const char c : line.left(16))
        out.append(int(quint8(c)));
    return out;
}

// The comparison is exact and case-sensitive, so "Up" is no key. A word added here must also be
// added to the message in parseRequest that lists the accepted ones.
std::optional<PanelKey> keyOf(const QString &name)
{
    static const std::pair<const char *, PanelKey> keys[] = {
        {"up", PanelKey::Up},         {"down", PanelKey::Down},     {"left", PanelKey::Left},
        {"right", PanelKey::Right},   {"enter", PanelKey::Enter},   {"escape", PanelKey::Escape},
        {"start", PanelKey::Start},   {"reset", PanelKey::Reset},   {"service", PanelKey::Service},
    };
    for (const auto &[word, key] : keys)
        if (name == QLatin1String(word)) return key;
    return std::nullopt;
}

// Only the form is tested: 32 lowercase hexadecimal digits. Uppercase A to F is refused.
bool isLease(const QString &text)
{
    if (text.size() != 32) return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

// A text field: nullopt with the reason when it is there but not a string or too long, or
// missing while required.
std::optional<QString> text(const QJsonObject &o, const char *name, qsizetype max, bool required,
                            QString *why)
{
    const QJsonValue v = o.value(QLatin1String(name));
    // Undefined means the field is absent. A JSON null is present, so it falls through to the
    // string check and is refused even for an optional field.
    if (v.isUndefined()) {
        // An absent optional field and an empty string both come back as an empty string. Callers
        // test for failure with the optional itself and for "not given" with isEmpty().
        if (!required) return QString();
        *why = QStringLiteral("'%1' is missing").arg(QLatin1String(name));
        return std::nullopt;
    }
    if (!v.isString()) {
        *why = QStringLiteral("'%1' must be a string").arg(QLatin1String(name));
        return std::nullopt;
    }
    const QString s = v.toString();
    if (s.size() > max) {
        *why = QStringLiteral("'%1' is longer than %2 characters").arg(QLatin1String(name)).arg(max);
        return std::nullopt;
    }
    return s;
}

// Reads the lease in two stages: text() settles presence, type and length, then the form is
// checked. An optional lease may be empty, but one that is given must be well formed.
std::optional<QString> lease(const QJsonObject &o, bool required, QString *why)
{
    const auto l = text(o, "lease", 32, required, why);
    if (!l) return std::nullopt;
    if (!l->isEmpty() && !isLease(*l)) {
        *why = QStringLiteral("'lease' is not a lease (32 hexadecimal characters)");
        return std::nullopt;
    }
    // text() accepts "lease": "" as present, so a required lease needs this second test to treat
    // it as missing.
    if (required && l->isEmpty()) {
        *why = QStringLiteral("'lease' is missing");
        return std::nullopt;
    }
    return l;
}

} // namespace

QString isoTime(const QDateTime &time)
{
    // Converting to UTC first makes the text end in Z, so subscribers in other time zones read the
    // same instant.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString stateWord(LinkState state)
{
    switch (state) {
    case LinkState::Starting: return QStringLiteral("starting");
    case LinkState::Online: return QStringLiteral("open");
    case LinkState::NoAnswer: return QStringLiteral("no-answer");
    case LinkState::PortMissing: return QStringLiteral("gone");
    case LinkState::NotSerial: return QStringLiteral("not-serial");
    case LinkState::PortDenied: return QStringLiteral("no-permission");
    case LinkState::PortInUse: return QStringLiteral("in-use");
    case LinkState::PortFailed: return QStringLiteral("failed");
    case LinkState::FlashLoader: return QStringLiteral("flash-loader");
    case LinkState::Ended: return QStringLiteral("ended");
    }
    // Reached only by a value outside the listed enumerators. With no default label in the switch,
    // a compiler can warn when a new link state has no word yet.
    return QStringLiteral("failed");
}

QByteArray statePayload(const LinkStatus &status, const QDateTime &time)
{
    return compact({{QStringLiteral("state"), stateWord(status.state)},
                    {QStringLiteral("device"), status.device},
                    {QStringLiteral("text"), status.sentence},
                    {QStringLiteral("time"), isoTime(time)}});
}

QByteArray displayPayload(const PanelDisplay &d, quint64 seq, const QDateTime &time)
{
    const QJsonObject lamps{{QStringLiteral("pass"), d.lit(PanelLamp::Pass)},
                            {QStringLiteral("nfail"), d.lit(PanelLamp::Nfail)},
                            {QStringLiteral("pfail"), d.lit(PanelLamp::Pfail)},
                            {QStringLiteral("fault"), d.lit(PanelLamp::Fault)},
                            {QStringLiteral("faultShown"), d.faultShown()}};
    // JSON values take signed 64-bit integers, hence the cast of seq. The lamps go out twice, as
    // named booleans and as the raw number in "bits".
    return compact({{QStringLiteral("seq"), qint64(seq)},
                    {QStringLiteral("time"), isoTime(time)},
                    {QStringLiteral("blank"), d.blank},
                    {QStringLiteral("line1"), padded(d.line1)},
                    {QStringLiteral("line2"), padded(d.line2)},
                    {QStringLiteral("codes1"), codes(d.line1)},
                    {QStringLiteral("codes2"), codes(d.line2)},
                    {QStringLiteral("lamps"), lamps},
                    {QStringLiteral("bits"), int(d.lamps)}});
}

QByteArray operatorPayload(const std::optional<Holder> &holder)
{
    // No holder is stated as {"holder":null}, without "since" and "expires". The payload is
    // therefore never empty, and an empty retained publish would delete the topic's retained
    // message instead of replacing it.
    if (!holder) return compact({{QStringLiteral("holder"), QJsonValue::Null}});
    return compact({{QStringLiteral("holder"),
                     QJsonObject{{QStringLiteral("name"), holder->name},
                                 {QStringLiteral("client"), holder->client}}},
                    {QStringLiteral("since"), isoTime(holder->since)},
                    {QStringLiteral("expires"), isoTime(holder->expires)}});
}

QByteArray answerOk(QJsonObject fields)
{
    // Inserted last, so it replaces any "ok" the caller put among the fields.
    fields.insert(QStringLiteral("ok"), true);
    return compact(fields);
}

QByteArray answerRefused(const QString &reason)
{
    return compact({{QStringLiteral("ok"), false}, {QStringLiteral("reason"), reason}});
}

// Tests and refuses, where topicHostName would replace characters: two different ids can therefore
// never be folded into the same topic level.
bool isClientId(const QString &text)
{
    if (text.isEmpty() || text.size() > 64) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
              u == '.' || u == '_' || u == '-'))
            return false;
    }
    return true;
}

// Works without parseRequest having succeeded: {"id":"a1","op":"dance"} still yields "a1".
// Oversized payloads are not parsed at all, and broken JSON gives an empty document, hence an
// empty id. An id that is no string or has more than 64 characters also counts as none.
QString requestId(const QByteArray &payload)
{
    if (payload.size() > MaxRequestBytes) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(payload);
    const QJsonValue id = doc.object().value(QStringLiteral("id"));
    return id.isString() && id.toString().size() <= MaxIdChars ? id.toString() : QString();
}

std::optional<Request> parseRequest(const QString &topic, const QByteArray &payload, QString *why)
{
    // Checked before parsing, so the JSON parser's work is bounded. Exactly 4096 bytes still pass.
    if (payload.size() > MaxRequestBytes) {
        *why = QStringLiteral("the request has %1 bytes, more than %2")
                   .arg(payload.size())
                   .arg(MaxRequestBytes);
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError) {
        *why = QStringLiteral("the request is not JSON (%1 at byte %2)")
                   .arg(error.errorString())
                   .arg(error.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *why = QStringLiteral("the request is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    // Fields that do not belong to the request's kind keep their defaults, so kind must be looked
    // at before the others.
    Request r;
    const auto id = text(o, "id", MaxIdChars, false, why);
    if (!id) return std::nullopt;
    r.id = *id;

    if (topic == QLatin1String("control")) {
        const auto op = text(o, "op", 16, true, why);
        if (!op) return std::nullopt;
        if (*op == QLatin1String("take")) {
            r.kind = Request::Take;
            const auto client = text(o, "client", 64, true, why);
            if (!client) return std::nullopt;
            // text() has already limited the type and length; this catches the empty string and
            // characters unfit for a topic level.
            if (!isClientId(*client)) {
                *why = QStringLiteral("'client' must be 1 to 64 of A-Z a-z 0-9 . _ -");
                return std::nullopt;
            }
            const auto name = text(o, "name", 64, false, why);
            if (!name) return std::nullopt;
            r.client = *client;
            // The name is free text of up to 64 characters and not held to the id's alphabet.
            // Without one, the client id stands in, so the name is never empty.
            r.name = name->isEmpty() ? *client : *name;
        } else if (*op == QLatin1String("release")) {
            r.kind = Request::Release;
            // Release is the one request whose lease is mandatory at this stage.
            const auto l = lease(o, true, why);
            if (!l) return std::nullopt;
            r.lease = *l;
        } else {
            *why = QStringLiteral("'op' must be \"take\" or \"release\"");
            return std::nullopt;
        }
        return r;
    }
    if (topic == QLatin1String("key")) {
        r.kind = Request::Key;
        // A missing lease passes and leaves r.lease empty; the code acting on the request has to
        // decide what that means. The lease is read before the key, so when both are wrong the
        // reason names the lease.
        const auto l = lease(o, false, why);
        if (!l) return std::nullopt;
        r.lease = *l;
        const auto key = text(o, "key", 16, true, why);
        if (!key) return std::nullopt;
        const auto k = keyOf(*key);
        if (!k) {
            *why = QStringLiteral("'key' must be one of up, down, left, right, enter, escape, "
                                  "start, reset, service");
            return std::nullopt;
        }
        r.key = *k;
        const auto action = text(o, "action", 16, false, why);
        if (!action) return std::nullopt;
        // A missing or empty action means a click, so {"key":"up"} alone is a complete request.
        if (action->isEmpty() || *action == QLatin1String("click")) r.action = KeyAction::Click;
        else if (*action == QLatin1String("press")) r.action = KeyAction::Press;
        else if (*action == QLatin1String("release")) r.action = KeyAction::Release;
        else {
            *why = QStringLiteral("'action' must be \"click\", \"press\" or \"release\"");
            return std::nullopt;
        }
        return r;
    }
    if (topic == QLatin1String("exchange")) {
        r.kind = Request::Exchange;
        const auto block = text(o, "block", MaxBlockChars, true, why);
        if (!block) return std::nullopt;
        if (block->isEmpty()) {
            *why = QStringLiteral("'block' is empty");
            return std::nullopt;
        }
        // This must come before toLatin1(): with only 0x20 to 0x7E left, each character becomes
        // exactly one byte and none is substituted. Control characters such as CR are refused too.
        for (const QChar c : *block)
            if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
                *why = QStringLiteral("'block' must be printable ASCII");
                return std::nullopt;
            }
        r.block = block->toLatin1();
        const auto kind = text(o, "kind", 16, true, why);
        if (!kind) return std::nullopt;
        // There is no default kind, so a sender must say outright whether the block is a command.
        if (*kind == QLatin1String("enquiry")) r.command = false;
        else if (*kind == QLatin1String("command")) r.command = true;
        else {
            *why = QStringLiteral("'kind' must be \"enquiry\" or \"command\"");
            return std::nullopt;
        }
        // The same check serves both kinds: a command without a lease is not refused here but
        // comes back with command set and lease empty.
        const auto l = lease(o, false, why);
        if (!l) return std::nullopt;
        r.lease = *l;
        return r;
    }
    *why = QStringLiteral("no requests are taken on '%1'").arg(topic);
    return std::nullopt;
}

} // namespace remotepanel::mqtt
