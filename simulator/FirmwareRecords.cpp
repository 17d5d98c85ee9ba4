/*
 * Recognises, by their text alone, the lines that end a firmware image or name its version, and
 * derives a following version when none is named.
 */
#include "FirmwareRecords.h"

#include <QRegularExpression>

namespace tqvsim::firmware {

bool isEndRecord(QByteArrayView line)
{
    const QByteArray l = line.trimmed().toByteArray().toUpper();
    if (l.size() >= 2 && l[0] == 'S' && (l[1] == '7' || l[1] == '8' || l[1] == '9')) return true;
    return l == ":00000001FF";
}

std::optional<QString> headerVersion(QByteArrayView line)
{
    const QByteArray l = line.trimmed().toByteArray();
    if (l.size() < 10 || !l.startsWith("S0")) return std::nullopt;
    bool ok = false;
    const int count = l.mid(2, 2).toInt(&ok, 16);
    // Each counted byte takes two hex digits after the 4-character prefix: count 7 needs 18
    // characters and leaves 7 - 3 = 4 text bytes, enough for "1.05".
    if (!ok || count < 3 || l.size() < 4 + 2 * count) return std::nullopt;
    // Count covers the 2 address bytes, the data and the checksum byte.
    const QByteArray text = QByteArray::fromHex(l.mid(8, 2 * (count - 3)));
    static const QRegularExpression version(QStringLiteral("(\\d+\\.\\d+)"));
    const auto m = version.match(QString::fromLatin1(text));
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

QString nextVersion(const QString &current)
{
    // Anchored at the end, so a suffix is kept: "1.05b" becomes "1.06b".
    static const QRegularExpression lastNumber(QStringLiteral("(\\d+)(\\D*)$"));
    const auto m = lastNumber.match(current);
    if (!m.hasMatch()) return current + QStringLiteral(".1");
    const QString digits = m.captured(1);
    // Padding to the old width keeps leading zeros: "1.09" gives "1.10", while "1.99" widens to
    // "1.100".
    const QString bumped =
        QStringLiteral("%1").arg(digits.toLongLong() + 1, int(digits.size()), 10, QLatin1Char('0'));
    return current.left(m.capturedStart(1)) + bumped + m.captured(2);
}

} // namespace tqvsim::firmware
