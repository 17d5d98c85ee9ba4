// termios2 through ioctl throughout: it carries any baud rate, and <termios.h> cannot be
// included beside it.
#include "TtyDevice.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace buslink::linux_tty {

// SavedTermios keeps a termios2 as plain bytes, so the header needs no kernel types; the copies in
// saveTermios and restoreTermios rely on it fitting.
static_assert(sizeof(termios2) <= sizeof(SavedTermios::bytes));

namespace {

bool get(int fd, termios2 *t)
{
    return fd >= 0 && ::ioctl(fd, TCGETS2, t) == 0;
}

// Takes effect at once, without waiting for queued output. Success does not prove that the driver
// took every setting, so the apply functions read them back.
bool set(int fd, const termios2 &t)
{
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

// The driver's code for a standard rate, or BOTHER for any other.
tcflag_t speedCode(int baud)
{
    static const struct
    {
        int baud;
        tcflag_t code;
    } codes[] = {{50, B50},         {75, B75},         {110, B110},        {134, B134},
                 {150, B150},       {200, B200},       {300, B300},        {600, B600},
                 {1200, B1200},     {1800, B1800},     {2400, B2400},      {4800, B4800},
                 {9600, B9600},     {19200, B19200},   {38400, B38400},    {57600, B57600},
                 {115200, B115200}, {230400, B230400}, {460800, B460800},  {500000, B500000},
                 {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
    for (const auto &c : codes)
        if (c.baud == baud) return c.code;
    // BOTHER makes the kernel take the rate from c_ospeed: 31250 is not in the table, so applyLine
    // passes the number itself.
    return BOTHER;
}

tcflag_t sizeBits(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

constexpr tcflag_t ParityBits = PARENB | PARODD | CMSPAR;

// CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark, clear for
// space.
tcflag_t parityBits(char parity)
{
    switch (parity) {
    case 'E':
        return PARENB;
    case 'O':
        return PARENB | PARODD;
    case 'M':
        return PARENB | CMSPAR | PARODD;
    case 'S':
        return PARENB | CMSPAR;
    default:
        return 0;
    }
}

} // namespace

// On false, saved is left unfilled and must not be given to restoreTermios; the port remembers
// this in m_restore.
bool saveTermios(int fd, SavedTermios *saved)
{
    termios2 t{};
    if (!get(fd, &t)) return false;
    std::memcpy(saved->bytes, &t, sizeof t);
    return true;
}

void restoreTermios(int fd, const SavedTermios &saved)
{
    termios2 t{};
    std::memcpy(&t, saved.bytes, sizeof t);
    if (fd >= 0) set(fd, t);
}

bool makeRaw(int fd)
{
    termios2 t{};
    if (!get(fd, &t)) return false;
    // This switches off XON/XOFF as well, so applyFlowControl has to run after makeRaw, not
    // before.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                   IXANY | IUCLC | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CLOCAL | CREAD;
    // With both at zero a read that finds nothing can return 0, just like end of file; onReadable
    // therefore asks hungUp before it ends the port.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return set(fd, t);
}

bool applyLine(int fd, const SerialLine &line)
{
    // CSTOPB can only choose between one and two stop bits, so 1.5 is refused before the device is
    // touched.
    if (line.dataBits < 5 || line.stopBits == QLatin1String("1.5")) return false;
    termios2 t{};
    if (!get(fd, &t)) return false;
    const tcflag_t code = speedCode(line.baud);
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT)); // an input speed of 0 follows the output
    t.c_cflag |= code;
    t.c_ispeed = t.c_ospeed = speed_t(line.baud);
    t.c_cflag &= ~(CSIZE | ParityBits | CSTOPB);
    t.c_cflag |= sizeBits(line.dataBits) | parityBits(line.parity);
    if (line.stopBits == QLatin1String("2")) t.c_cflag |= CSTOPB;
    // Parity errors are checked (and counted by the driver) only where there is parity.
    if (line.parity == 'N')
        t.c_iflag &= ~INPCK;
    else
        t.c_iflag |= INPCK;
    if (!set(fd, t)) return false;
    // A pseudo-terminal asked for 7 bits and even parity accepts the call but reads back 8 and
    // none, giving false. Nothing is rolled back here: the caller applies the earlier line or a
    // fallback.
    const std::optional<SerialLine> now = runningLine(fd);
    return now && *now == line;
}

std::optional<SerialLine> runningLine(int fd)
{
    termios2 t{};
    if (!get(fd, &t)) return std::nullopt;
    SerialLine line;
    line.baud = int(t.c_ospeed);
    switch (t.c_cflag & CSIZE) {
    case CS5:
        line.dataBits = 5;
        break;
    case CS6:
        line.dataBits = 6;
        break;
    case CS7:
        line.dataBits = 7;
        break;
    default:
        line.dataBits = 8;
        break;
    }
    const tcflag_t p = t.c_cflag & ParityBits;
    // PARENB is tested first because the other two bits mean nothing while parity is off.
    if (!(p & PARENB))
        line.parity = 'N';
    else if (p & CMSPAR)
        line.parity = (p & PARODD) ? 'M' : 'S';
    else
        line.parity = (p & PARODD) ? 'O' : 'E';
    line.stopBits = (t.c_cflag & CSTOPB) ? QStringLiteral("2") : QStringLiteral("1");
    return line;
}

bool applyFlowControl(int fd, int mode)
{
    termios2 t{};
    if (mode < 0 || mode > 3 || !get(fd, &t)) return false;
    // Both kinds are cleared first, so going from mode 3 to 1 leaves no RTS/CTS behind.
    t.c_cflag &= ~CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (mode == 1 || mode == 3) t.c_iflag |= IXON | IXOFF;
    if (mode >= 2) t.c_cflag |= CRTSCTS;
    // An empty read-back never equals a mode, so a failed query also gives false.
    return set(fd, t) && runningFlowControl(fd) == mode;
}

std::optional<int> runningFlowControl(int fd)
{
    termios2 t{};
    if (!get(fd, &t)) return std::nullopt;
    const bool soft = t.c_iflag & (IXON | IXOFF);
    const bool hard = t.c_cflag & CRTSCTS;
    // Inverse of applyFlowControl: hardware counts 2 and software 1, so both together read as 3.
    return (hard ? 2 : 0) + (soft ? 1 : 0);
}

namespace {
// TIOCMBIS and TIOCMBIC change only the bit given, so setting DTR leaves RTS as it is.
bool setModemBit(int fd, int bit, bool on)
{
    return fd >= 0 && ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}
} // namespace

bool setDtr(int fd, bool on)
{
    return setModemBit(fd, TIOCM_DTR, on);
}

bool setRts(int fd, bool on)
{
    return setModemBit(fd, TIOCM_RTS, on);
}

std::optional<ModemLines> modemLines(int fd)
{
    int bits = 0;
    if (fd < 0 || ::ioctl(fd, TIOCMGET, &bits) != 0) return std::nullopt;
    return ModemLines{(bits & TIOCM_DTR) != 0, (bits & TIOCM_RTS) != 0};
}

// These are running totals, so only a difference between two readings means an event;
// checkLineEvents compares for inequality, which still holds when a counter wraps to 0.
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
    // TIOCSSERIAL takes the whole structure, so the driver's present values are read first and
    // only the flag is changed.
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

// Reaches only what the kernel holds; bytes already read into the port's own buffer are cleared by
// setInBufferCount.
void flushInput(int fd)
{
    if (fd >= 0) ::ioctl(fd, TCFLSH, TCIFLUSH);
}

void flushAll(int fd)
{
    if (fd >= 0) ::ioctl(fd, TCFLSH, TCIOFLUSH);
}

bool hungUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // poll ignores a negative descriptor and would report no trouble, hence the separate test. The
    // zero timeout keeps the call from waiting.
    if (fd < 0 || ::poll(&p, 1, 0) < 0) return true;
    return p.revents & (POLLHUP | POLLERR | POLLNVAL);
}

// Needs a non-blocking descriptor to return at once. The result may be short: if 4 of 10 bytes are
// taken, output() queues the other 6. Zero means the device is full for now, while nothing means a
// real failure, with errno left for the caller to read.
std::optional<qsizetype> writeNow(int fd, const char *data, qsizetype size)
{
    for (;;) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n >= 0) return qsizetype(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return qsizetype(0);
        if (errno != EINTR) return std::nullopt;
    }
}

} // namespace buslink::linux_tty
