#pragma once

// buslink-tool watch: the instrument's two LCD lines and its lamps, live in the terminal, as the
// panel shows them, until Ctrl+C.

#include <QTextStream>
#include <buslink/clsZelbusControl.h>

namespace tool {

struct PanelView
{
    QByteArray line1, line2; // as the instrument sends them (its own character codes)
    int lampBits = 0;
    QString problem; // why nothing is shown (no answer, port closed); empty when it is
    friend bool operator==(const PanelView &, const PanelView &) = default;
};

// The view as text lines: the LCD in a frame, then the lamps.
QStringList renderText(const PanelView &view);
QByteArray renderJson(const PanelView &view);

// Polls on the open port until a stop signal; redraws in place on a terminal, else prints each
// change. Returns the exit status.
int watch(buslink::clsZelbusControl &bus, bool json, QTextStream &out, QTextStream &err);

} // namespace tool
