/*
 * Copies printable characters and writes the others as hexadecimal escapes.
 */
#include "DisplayText.h"

#include <QList>

namespace buslink {

QString displayText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Whole code points, so a surrogate pair is judged and escaped as one character.
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isPrint(c))
            out += QString::fromUcs4(&c, 1);
        else if (c < 0x100)
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace buslink
