#pragma once

// Names that other users choose (process names, device and group names) shown in a message:
// every character that is not printable, terminal escapes and bidirectional overrides included,
// appears as \xNN or \u{NNNN}, so that it can neither move a terminal's cursor nor reorder a line.

#include <QString>

namespace buslink {

QString displayText(const QString &text);

} // namespace buslink
