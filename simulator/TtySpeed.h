#pragma once

// Any baud rate of a tty, also one without a standard code (14400, 28800, 56000): <termios.h>
// knows only the codes, so a client that set another rate read back as 0.

#include <QtGlobal>
#include <optional>

namespace tqvsim::ttyspeed {

// The output rate set on the tty (for a pseudo-terminal's master: what its client set).
std::optional<qint32> read(int fd);
// Both rates; false when the driver refuses.
bool set(int fd, qint32 baud);

} // namespace tqvsim::ttyspeed
