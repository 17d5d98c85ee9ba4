#pragma once

// What the Linux serial driver knows about an open tty beyond its data: error counters, the
// low-latency flag of USB adapters, the kernel's output queue.

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace buslink::linux_tty {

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
// XON/XOFF on top of what the port already does (QSerialPort offers one flow control at a time).
bool addSoftwareFlowControl(int fd);
// The flow control the line runs: 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both.
std::optional<int> flowControl(int fd);

} // namespace buslink::linux_tty

namespace buslink::linux_tty {
// Throws away what the device still holds in both directions, so that a close cannot hang on
// output that will never drain.
void dropPendingIo(int fd);
// True when the device hung up or failed (poll reports POLLHUP, POLLERR or POLLNVAL).
bool hungUp(int fd);
// Writes what the device takes at once; nothing when the write failed.
std::optional<qsizetype> writeNow(int fd, const QByteArray &data);
} // namespace buslink::linux_tty
