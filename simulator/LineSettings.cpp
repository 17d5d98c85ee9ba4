/*
 * Converts a comma-separated line description to baud rate and framing and back, and derives from
 * those the time of one character and whether two ends understand each other.
 */
#include "LineSettings.h"

#include <QList>

namespace tqvsim {

std::optional<LineSettings> LineSettings::parse(QStringView text)
{
    const QList<QStringView> parts = text.split(u',');
    if (parts.size() < 1 || parts.size() > 4) return std::nullopt;
    // Fields missing from the text keep the struct's defaults, so "19200" alone gives 19200,N,8,1.
    LineSettings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud < 50 || s.baud > 4000000) return std::nullopt;
    if (parts.size() > 1) {
        const QString p = parts[1].trimmed().toString().toUpper();
        // The size test is needed because contains() would also accept an empty string or a run
        // such as "NE".
        if (p.size() != 1 || !QStringLiteral("NEOMS").contains(p)) return std::nullopt;
        s.parity = p.at(0).toLatin1();
    }
    if (parts.size() > 2) {
        s.dataBits = parts[2].trimmed().toInt(&ok);
        if (!ok || s.dataBits < 5 || s.dataBits > 8) return std::nullopt;
    }
    if (parts.size() > 3) {
        s.stopBits = parts[3].trimmed().toInt(&ok);
        if (!ok || (s.stopBits != 1 && s.stopBits != 2)) return std::nullopt;
    }
    return s;
}

QString LineSettings::toString() const
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(baud)
        .arg(QChar::fromLatin1(parity))
        .arg(dataBits)
        .arg(stopBits);
}

qint64 LineSettings::characterTimeNs() const
{
    // 9600,N,8,1 has 10 bits, so 10 * 1000000000 / 9600 = 1041666 ns, rounded down; qMax prevents
    // a division by zero.
    return qint64(bitsPerCharacter()) * 1000000000LL / qMax(baud, 1);
}

QByteArray asSeenAtWrongSpeed(QByteArrayView sent)
{
    return QByteArray(sent.size(), char(0xE0));
}

bool linesMatch(const LineSettings &own, const LineSettings &peer, bool framingKnown)
{
    if (own.baud != peer.baud) return false;
    return !framingKnown || (own.dataBits == peer.dataBits && own.parity == peer.parity);
}

} // namespace tqvsim
