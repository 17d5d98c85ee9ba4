/*
 * Converts between a settings text and a SerialLine: parse stops at the first bad field, and
 * text() writes the canonical form, so "9600, n,8,1" comes back as "9600,N,8,1".
 */
#include "SerialLine.h"

#include <QStringList>

namespace buslink {

std::optional<SerialLine> SerialLine::parse(const QString &text)
{
    const QStringList f = text.split(QLatin1Char(','));
    if (f.size() != 4) return std::nullopt;
    SerialLine line;
    bool ok = false;
    line.baud = f[0].trimmed().toInt(&ok);
    if (!ok || line.baud <= 0) return std::nullopt;
    const QString parity = f[1].trimmed().toUpper();
    // The size test is needed because contains() looks for substrings and would accept "MN" or an
    // empty field.
    if (parity.size() != 1 || !QStringLiteral("EMNOS").contains(parity)) return std::nullopt;
    line.parity = parity.at(0).toLatin1();
    line.dataBits = f[2].trimmed().toInt(&ok);
    if (!ok || line.dataBits < 4 || line.dataBits > 8) return std::nullopt;
    // Kept as text and compared exactly, so "1.50" is refused.
    line.stopBits = f[3].trimmed();
    if (line.stopBits != QLatin1String("1") && line.stopBits != QLatin1String("1.5") &&
        line.stopBits != QLatin1String("2"))
        return std::nullopt;
    return line;
}

QString SerialLine::text() const
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(baud)
        .arg(QLatin1Char(parity))
        .arg(dataBits)
        .arg(stopBits);
}

} // namespace buslink
