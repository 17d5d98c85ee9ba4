#pragma once

// The messages between the page and the panel over the WebSocket: small JSON objects with a
// type "t". Parsing checks everything a hostile client could send: size, shape, names, ranges.

#include "PanelSource.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace remotepanel::web {

inline constexpr qsizetype MaxClientMessage = 512; // bytes; the largest real one is ~80
inline constexpr int MaxTokenLength = 128;

struct ClientMessage
{
    enum Kind { Hello, Take, Release, Pad, Keyboard };
    Kind kind = Hello;
    QString token;            // Hello: may be empty
    PadKey key = PadKey::Up;  // Pad
    int code = 0;             // Keyboard
    bool down = false;        // Pad, Keyboard
    int modifiers = 0;        // Pad, Keyboard
};

// nullopt and the reason when the message is not one of ours.
std::optional<ClientMessage> parseClientMessage(const QString &text, QString *why);

std::optional<PadKey> padKeyFromName(QStringView name);
QString padKeyName(PadKey key);

// Close codes of RFC 6455 that the server gives with its reasons.
enum CloseCode : quint16 {
    ClosePolicy = 1008,      // origin, token, rate
    CloseMalformed = 1007,   // not a message of ours
    CloseUnsupported = 1003, // binary data
    CloseTooBig = 1009,
    CloseTryLater = 4013, // all places taken (1013 itself is refused by Qt 6.4 clients)
};

QByteArray displayMessage(const DisplayState &display);

} // namespace remotepanel::web
