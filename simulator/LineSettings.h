#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace tqvsim {

// Baud rate and character framing of a serial line, as in "9600,N,8,1".
struct LineSettings
{
    qint32 baud = 9600;
    char parity = 'N'; // N, E, O, M or S
    int dataBits = 8;
    int stopBits = 1;

    static std::optional<LineSettings> parse(QStringView text);
    QString toString() const;

    int bitsPerCharacter() const { return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits; }
    // Time one character occupies on the wire.
    qint64 characterTimeNs() const;

    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};

// What a receiver makes of characters sent at a speed other than its own: the long start bit
// of a slow sender reads as five zero bits and the stop level as ones, so each character
// arrives as code 224.
QByteArray asSeenAtWrongSpeed(QByteArrayView sent);

// Whether a receiver set to `own` reads a sender set to `peer` correctly. Pseudo-terminals
// force 8 data bits and no parity, so there only the baud rate can be compared.
bool linesMatch(const LineSettings &own, const LineSettings &peer, bool framingKnown);

} // namespace tqvsim
