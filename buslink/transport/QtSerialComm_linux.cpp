/*
 * Thin wrappers around Linux tty calls on a descriptor that the caller owns. No state is kept
 * between calls. A bad descriptor or failed call gives an empty optional or false, except that
 * hungUp answers true.
 */
#include "LineCounters.h"

#include <cerrno>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace buslink::linux_tty {

std::optional<LineCounters> readCounters(int fd)
{
    serial_icounter_struct ic{};
    if (fd < 0 || ::ioctl(fd, TIOCGICOUNT, &ic) != 0) return std::nullopt;
    LineCounters c;
    c.brk = static_cast<uint32_t>(ic.brk);
    c.frame = static_cast<uint32_t>(ic.frame);
    c.parity = static_cast<uint32_t>(ic.parity);
    c.overrun = static_cast<uint32_t>(ic.overrun);
    c.bufOverrun = static_cast<uint32_t>(ic.buf_overrun);
    return c;
}

bool setLowLatency(int fd)
{
    serial_struct ss{};
    if (fd < 0 || ::ioctl(fd, TIOCGSERIAL, &ss) != 0) return false;
    if (ss.flags & ASYNC_LOW_LATENCY) return true;
    ss.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &ss) == 0;
}

std::optional<int> outputQueued(int fd)
{
    int n = 0;
    if (fd < 0 || ::ioctl(fd, TIOCOUTQ, &n) != 0) return std::nullopt;
    return n;
}

bool addSoftwareFlowControl(int fd)
{
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) return false;
    // The flags are added to the mode just read, so hardware flow control already set stays on.
    t.c_iflag |= IXON | IXOFF;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

std::optional<int> flowControl(int fd)
{
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) return std::nullopt;
    const bool hardware = t.c_cflag & CRTSCTS;
    const bool software = t.c_iflag & (IXON | IXOFF);
    // CRTSCTS together with IXON alone gives 2 + 1 = 3.
    return (hardware ? 2 : 0) + (software ? 1 : 0);
}

} // namespace buslink::linux_tty

namespace buslink::linux_tty {
void dropPendingIo(int fd)
{
    if (fd >= 0) ::tcflush(fd, TCIOFLUSH);
}

bool hungUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // The zero timeout makes poll return at once. A failed poll counts as a hang-up.
    if (fd < 0 || ::poll(&p, 1, 0) < 0) return true;
    return p.revents & (POLLHUP | POLLERR | POLLNVAL);
}

std::optional<qsizetype> writeNow(int fd, const QByteArray &data)
{
    for (;;) {
        // The count can be less than data.size(), and 0 when a non-blocking descriptor has no
        // room, so the caller must keep the unwritten rest. Only an interrupted write is repeated
        // here.
        const ssize_t n = ::write(fd, data.constData(), size_t(data.size()));
        if (n >= 0) return qsizetype(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return qsizetype(0);
        if (errno != EINTR) return std::nullopt;
    }
}

} // namespace buslink::linux_tty
