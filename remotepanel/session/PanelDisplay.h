#pragma once

// What the instrument's front panel shows: the two LCD lines as the instrument sent them (bytes
// of its own character set, up to sixteen each) and the lamps. A value type, compared whole.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <cstdint>

namespace remotepanel {

enum class PanelLamp { Nfail, Pass, Pfail, Fault };

struct PanelDisplay
{
    QByteArray line1;
    QByteArray line2;
    int16_t lamps = 0; // the instrument's item "e": bit 0 fault shown, 1 fault, 2 N-fail, 3 pass, 4 P-fail
    bool blank = true; // no valid display: the link fails or the instrument reports no 2x16 LCD

    bool faultShown() const { return lamps & 1; }
    bool lit(PanelLamp lamp) const;

    // The two lines as Unicode text, each padded to sixteen characters, then one line naming the
    // lit lamps: what Ctrl+C copies and /display.txt serves.
    QString text() const;
    // One LCD byte as the character it shows.
    static QChar character(quint8 code);

    friend bool operator==(const PanelDisplay &, const PanelDisplay &) = default;
};

} // namespace remotepanel

Q_DECLARE_METATYPE(remotepanel::PanelDisplay)
