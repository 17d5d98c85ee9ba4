#pragma once

// What kind of device a serial device map entry leads to, told from the device number (and the
// kernel's device classes) without opening it: only serial lines and pseudo-terminal slaves are
// ports. The controlling terminal, consoles and /dev/ptmx are ttys too, but opening one as a port
// writes into a user's own screen or makes a new pseudo-terminal pair.

#include <QString>
#include <sys/stat.h>

namespace buslink::linux_tty {

enum class DeviceKind {
    SerialLine,     // a UART, a USB or ACM adapter, any other tty of the kernel's tty class
    PseudoTerminal, // the slave side of a pseudo-terminal (the simulator, socat)
    OwnTerminal,    // /dev/tty, or the terminal this program runs in
    Console,        // /dev/console, virtual terminals, the kernel's and hypervisors' consoles
    Multiplexer,    // /dev/ptmx: each open makes a new pseudo-terminal pair
    NotATty,        // any other device, file, folder or FIFO
};

// From a stat of the device (links followed).
DeviceKind kindOf(const struct stat &st);
// False when the path leads nowhere (errno says why).
bool kindOfPath(const QByteArray &path, DeviceKind *kind);

// Whether the device is some session's controlling terminal (a login's, a getty's): another
// program's terminal, in use as such, though it is a serial line or a pseudo-terminal.
bool isSessionTerminal(dev_t dev);

inline bool isPort(DeviceKind kind)
{
    return kind == DeviceKind::SerialLine || kind == DeviceKind::PseudoTerminal;
}

// "is not a serial device" and what it is instead, to follow a device's name.
QString refusalText(DeviceKind kind);

} // namespace buslink::linux_tty
