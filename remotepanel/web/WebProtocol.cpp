/*
 * Translates between the JSON text on the WebSocket and the program's own structures.
 * parseClientMessage() goes from the cheap checks to the particular ones: length, JSON shape,
 * type, then the fields of that type, and the first failure ends it with a reason.
 * displayMessage() goes the other way. Nothing is remembered between messages, so whether a
 * well-formed message is allowed at that moment is left to the caller.
 */
#include "WebProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <array>
#include <utility>

namespace remotepanel::web {

namespace {

// Read in both directions, by padKeyFromName() and padKeyName(). A key added to PadKey needs a row
// here, or it has an empty name and cannot be parsed.
constexpr std::array<std::pair<PadKey, const char *>, 8> padNames = {{
    {PadKey::Up, "up"},
    {PadKey::Down, "down"},
    {PadKey::Left, "left"},
    {PadKey::Right, "right"},
    {PadKey::Enter, "enter"},
    {PadKey::Escape, "escape"},
    {PadKey::Start, "start"},
    {PadKey::Reset, "reset"},
}};

// Lets the parser record the reason and leave in one statement; why may be null.
std::optional<ClientMessage> refuse(QString *why, const QString &reason)
{
    if (why) *why = reason;
    return std::nullopt;
}

// A whole number in [low, high], or nothing.
std::optional<int> wholeIn(const QJsonValue &v, int low, int high)
{
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (d != double(int(d)) || d < low || d > high) return std::nullopt;
    return int(d);
}

// The cast to quint8 matters where char is signed: byte 0xE4 would go out as -28 instead of 228.
QJsonArray codes(const QByteArray &line)
{
    QJsonArray a;
    for (char c : line)
        a.append(int(quint8(c)));
    return a;
}

} // namespace

std::optional<PadKey> padKeyFromName(QStringView name)
{
    for (const auto &[key, text] : padNames)
        if (name == QLatin1String(text)) return key;
    return std::nullopt;
}

QString padKeyName(PadKey key)
{
    for (const auto &[k, text] : padNames)
        if (k == key) return QLatin1String(text);
    return {};
}

std::optional<ClientMessage> parseClientMessage(const QString &text, QString *why)
{
    // Checked first, so an overlong text is not converted or parsed.
    if (text.size() > MaxClientMessage) return refuse(why, QStringLiteral("message too long"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(why, QStringLiteral("not a JSON object"));
    const QJsonObject o = doc.object();
    // A missing t, or one that is not a string, reads as empty and ends as an unknown type.
    const QString type = o.value(QLatin1String("t")).toString();

    ClientMessage m;
    // Shared by pad and kbd. down has to be a real boolean, not 0 or 1, and mods is three bits: 5
    // is Shift with Alt, 8 is refused.
    const auto keyFields = [&]() -> bool {
        const QJsonValue down = o.value(QLatin1String("down"));
        const auto mods = wholeIn(o.value(QLatin1String("mods")), 0, 7);
        if (!down.isBool() || !mods) return false;
        m.down = down.toBool();
        m.modifiers = *mods;
        return true;
    };
    if (type == QLatin1String("hello")) {
        m.kind = ClientMessage::Hello;
        // A missing token is accepted here and becomes an empty one; a number or null is refused.
        const QJsonValue token = o.value(QLatin1String("token"));
        if (!token.isUndefined() && !token.isString())
            return refuse(why, QStringLiteral("hello: token is not a text"));
        m.token = token.toString();
        if (m.token.size() > MaxTokenLength)
            return refuse(why, QStringLiteral("hello: token too long"));
    } else if (type == QLatin1String("take")) {
        m.kind = ClientMessage::Take;
    } else if (type == QLatin1String("release")) {
        m.kind = ClientMessage::Release;
    } else if (type == QLatin1String("pad")) {
        m.kind = ClientMessage::Pad;
        // A key that is missing or not a string becomes an empty name, which padNames does not
        // hold.
        const auto key = padKeyFromName(o.value(QLatin1String("key")).toString());
        if (!key || !keyFields()) return refuse(why, QStringLiteral("pad: bad key, down or mods"));
        m.key = *key;
    } else if (type == QLatin1String("kbd")) {
        m.kind = ClientMessage::Keyboard;
        const auto code = wholeIn(o.value(QLatin1String("code")), 0, 255);
        if (!code || !keyFields()) return refuse(why, QStringLiteral("kbd: bad code, down or mods"));
        m.code = *code;
    } else {
        return refuse(why, QStringLiteral("unknown message type"));
    }
    return m;
}

QByteArray displayMessage(const DisplayState &display)
{
    const QJsonObject o{{QLatin1String("t"), QLatin1String("display")},
                        {QLatin1String("upper"), codes(display.upper)},
                        {QLatin1String("lower"), codes(display.lower)},
                        {QLatin1String("lamps"), display.lampBits},
                        {QLatin1String("link"), display.link}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace remotepanel::web
