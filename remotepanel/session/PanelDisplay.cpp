#include "PanelDisplay.h"

#include <QStringList>

namespace remotepanel {

namespace {

constexpr int CharsPerLine = 16;

// 0x10 to 0x1F and 0x7E to 0x9F: the LCD's symbols, as the nearest Unicode characters.
constexpr char16_t low[16] = {u'\u25B6', u'\u25C0', u'\u25B2', u'\u25BC', u'\u2191', u'\u2193',
                              u'\u2195', u'\u21B5', u'\u2264', u'\u2265', u'\u25CF', u'\u25CB',
                              u'\u2713', u'\u201C', u'\u201D', u'\u2190'};
constexpr char16_t high[34] = {
    u'\u2192', u'\u2190',                                                   // 0x7E, 0x7F
    u'\u258F', u'\u258D', u'\u258B', u'\u258A', u'\u2588',                  // 0x80 bars from the left
    u'\u2581', u'\u2582', u'\u2583', u'\u2584', u'\u2585', u'\u2586', u'\u2587', // from the bottom
    u'\u2592', u'\u2260', u'\u2248', u'\u00DF',                             // 0x8C
    u'\u03B1', u'\u03B2', u'\u03B3', u'\u03B4', u'\u03B5', u'\u03B8', u'\u03BB', u'\u03C0',
    u'\u03C3', u'\u03C4', u'\u03C6', u'\u03A9', u'\u03A3', u'\u0394', u'\u221A', u'\u221E'};

QString lineText(const QByteArray &line)
{
    QString text;
    for (int i = 0; i < CharsPerLine; ++i)
        text += i < line.size() ? PanelDisplay::character(quint8(line[i])) : QChar(u' ');
    return text;
}

} // namespace

QChar PanelDisplay::character(quint8 code)
{
    if (code == 0x00) return u' ';
    if (code < 0x10) return u'\u2B1A'; // never a character: the LCD shows a dotted box
    if (code < 0x20) return low[code - 0x10];
    if (code < 0x7E) return QChar(char16_t(code));
    if (code < 0xA0) return high[code - 0x7E];
    switch (code) {
    case 0xDF:
        return u'\u00B0';
    case 0xAD:
        return u'-'; // Latin-1's soft hyphen, which text would hide: the LCD shows a hyphen
    case 0xF4:
        return u'\u03A9';
    case 0xFF:
        return u'\u2588';
    default:
        return QChar(char16_t(code)); // Latin-1
    }
}

bool PanelDisplay::lit(PanelLamp lamp) const
{
    switch (lamp) {
    case PanelLamp::Nfail:
        return lamps & 4;
    case PanelLamp::Pass:
        return lamps & 8;
    case PanelLamp::Pfail:
        return lamps & 16;
    case PanelLamp::Fault:
        return (lamps & 1) && (lamps & 2);
    }
    return false;
}

QString PanelDisplay::text() const
{
    QStringList on;
    if (lit(PanelLamp::Nfail)) on << QStringLiteral("N-FAIL");
    if (lit(PanelLamp::Pass)) on << QStringLiteral("PASS");
    if (lit(PanelLamp::Pfail)) on << QStringLiteral("P-FAIL");
    if (lit(PanelLamp::Fault)) on << QStringLiteral("FAULT");
    const QString lampLine =
        QStringLiteral("Lamps: ") + (on.isEmpty() ? QStringLiteral("none") : on.join(u' '));
    return lineText(line1) + u'\n' + lineText(line2) + u'\n' + lampLine + u'\n';
}

} // namespace remotepanel
