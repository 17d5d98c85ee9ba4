#pragma once

// The Linux tty calls behind the serial port: line settings read back from the driver, flow
// control, modem lines, error counters, the low-latency flag of USB adapters and the kernel's
// output queue. Plain functions on a descriptor; nothing here keeps state. Opening one is in
// ExclusiveTty.h.

#include "SerialLine.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace buslink::linux_tty {

// The driver's settings as they were, to be put back at close.
struct SavedTermios
{
    alignas(8) unsigned char bytes[64];
};
bool saveTermios(int fd, SavedTermios *saved);
void restoreTermios(int fd, const SavedTermios &saved);

// Raw bytes both ways: no echo, no line editing, no translation, no signals, reads never wait.
bool makeRaw(int fd);
// Sets baud, parity, data bits and stop bits; true only when the driver runs exactly that line
// afterwards (a pseudo-terminal silently keeps 8 bits and no parity, for instance). Any baud rate
// the driver accepts works, not only the standard ones.
bool applyLine(int fd, const SerialLine &line);
// What the driver runs now.
std::optional<SerialLine> runningLine(int fd);

// Handshaking modes: 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both. Apply is true only when the driver
// runs the mode afterwards.
bool applyFlowControl(int fd, int mode);
std::optional<int> runningFlowControl(int fd);

// Modem control lines; nothing (or false) where the device has none, as pseudo-terminals.
bool setDtr(int fd, bool on);
bool setRts(int fd, bool on);
struct ModemLines
{
    bool dtr = false;
    bool rts = false;
};
std::optional<ModemLines> modemLines(int fd);

struct LineCounters
{
    uint32_t brk = 0;
    uint32_t frame = 0;
    uint32_t parity = 0;
    uint32_t overrun = 0;
    uint32_t bufOverrun = 0;
};
// Nothing when the device keeps no counters (pseudo-terminals, some USB adapters).
std::optional<LineCounters> readCounters(int fd);
// Asks the driver to hand over received bytes at once rather than after its latency timer.
bool setLowLatency(int fd);
// Bytes written to the device that have not left it yet.
std::optional<int> outputQueued(int fd);
// Throws away what the device holds in one or both directions.
void flushInput(int fd);
void flushAll(int fd);
// True when the device hung up or failed (poll reports POLLHUP, POLLERR or POLLNVAL).
bool hungUp(int fd);
// Writes what the device takes at once; nothing when the write failed.
std::optional<qsizetype> writeNow(int fd, const char *data, qsizetype size);

} // namespace buslink::linux_tty
