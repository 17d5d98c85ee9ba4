#include "Log.h"
#include "PortMap.h"
#include "PtyLink.h"
#include "TtySpeed.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace tqvsim {

namespace {

struct SpeedCode
{
    qint32 baud;
    speed_t code;
};

constexpr SpeedCode speeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> speedCode(qint32 baud)
{
    for (const auto &s : speeds)
        if (s.baud == baud) return s.code;
    return std::nullopt;
}

qint32 baudOf(speed_t code)
{
    for (const auto &s : speeds)
        if (s.code == code) return s.baud;
    return 0;
}

LineSettings fromTermios(const termios &t, std::optional<qint32> baud)
{
    LineSettings s;
    s.baud = baud.value_or(baudOf(cfgetospeed(&t)));
    switch (t.c_cflag & CSIZE) {
    case CS5:
        s.dataBits = 5;
        break;
    case CS6:
        s.dataBits = 6;
        break;
    case CS7:
        s.dataBits = 7;
        break;
    default:
        s.dataBits = 8;
        break;
    }
    s.parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return s;
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

PtyLink::PtyLink(int port, const QString &mapFolder, const LineSettings &initial, QObject *parent)
    : Link(parent), m_port(port), m_folder(mapFolder), m_initial(initial)
{
}

PtyLink::~PtyLink()
{
    unplug();
}

bool PtyLink::plug(QString *error)
{
    if (plugged()) return true;
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0) {
        *error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(errnoText(errno));
        return false;
    }
    char name[256];
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::ptsname_r(m_master, name, sizeof name) != 0) {
        *error = QStringLiteral("cannot set up the pseudo-terminal: %1").arg(errnoText(errno));
        closeFds();
        return false;
    }
    m_slavePath = QFile::decodeName(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_slavePath, errnoText(errno));
        closeFds();
        return false;
    }
    // The map entry leads to the slave through our own descriptor of it, /proc/<pid>/fd/<n>,
    // which is gone the moment this process is, however it ends (SIGKILL included); a plain
    // /dev/pts/N would be handed to the next terminal that takes the number. A descriptor well
    // above those a process usually holds makes a later process with our pid unlikely to have
    // the same one open.
    if (const int high = ::fcntl(m_slave, F_DUPFD_CLOEXEC, HeldDescriptorFloor); high >= 0) {
        ::close(m_slave);
        m_slave = high;
    }
    m_entryTarget = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(m_slave);
    // Raw, so nothing is echoed back to us before a client sets the line up, and at our own
    // speed, which a client that closes the port restores.
    termios t;
    if (::tcgetattr(m_slave, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        if (auto code = speedCode(m_initial.baud)) ::cfsetspeed(&t, *code);
        ::tcsetattr(m_slave, TCSANOW, &t);
        if (!speedCode(m_initial.baud)) ttyspeed::set(m_slave, m_initial.baud);
    }
    // Watch before the entry exists, so that no client's open goes unseen.
    m_clients = 0;
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0 && ::inotify_add_watch(m_inotify, name, IN_OPEN | IN_CLOSE) >= 0) {
        m_inotifyNotifier = std::make_unique<QSocketNotifier>(m_inotify, QSocketNotifier::Read);
        connect(m_inotifyNotifier.get(), &QSocketNotifier::activated, this,
                &PtyLink::onOpenCloseEvents);
    } else {
        qCWarning(lcLink, "cannot watch %s for clients: %s", name, std::strerror(errno));
        if (m_inotify >= 0) ::close(m_inotify);
        m_inotify = -1;
    }
    if (!portmap::registerEntry(m_folder, m_port, m_entryTarget, error)) {
        closeFds();
        return false;
    }
    m_registered = true;
    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PtyLink::onReadable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PtyLink::onWritable);
    qCInfo(lcLink, "%s", qUtf8Printable(description()));
    return true;
}

void PtyLink::unplug()
{
    if (m_registered) {
        portmap::removeEntry(m_folder, m_port, m_entryTarget);
        m_registered = false;
        qCInfo(lcLink, "COM%d removed", m_port);
    }
    closeFds();
}

void PtyLink::closeFds()
{
    m_inotifyNotifier.reset();
    if (m_inotify >= 0) ::close(m_inotify);
    m_inotify = -1;
    m_clients = 0;
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_pending.clear();
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
    m_slave = m_master = -1;
}

QString PtyLink::description() const
{
    return QStringLiteral("COM%1 -> %2").arg(m_port).arg(m_slavePath);
}

std::optional<LineSettings> PtyLink::clientSettings() const
{
    termios t;
    if (m_master < 0 || ::tcgetattr(m_master, &t) != 0) return std::nullopt;
    return fromTermios(t, ttyspeed::read(m_master));
}

void PtyLink::onOpenCloseEvents()
{
    if (m_inotify < 0) return;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_inotify, buf, sizeof buf);
        if (n <= 0) break;
        for (const char *p = buf; p < buf + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            if (e->mask & IN_OPEN) {
                if (m_clients++ == 0) {
                    // What the last client left unread is not for this one.
                    ::tcflush(m_slave, TCIFLUSH);
                    m_pending.clear();
                    qCInfo(lcLink, "client opened COM%d", m_port);
                    emit clientPresence(true);
                }
            } else if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                if (m_clients > 0 && --m_clients == 0) {
                    qCInfo(lcLink, "client closed COM%d", m_port);
                    emit clientPresence(false);
                }
            }
            p += sizeof(inotify_event) + e->len;
        }
    }
}

void PtyLink::onReadable()
{
    // An open that came before these bytes must be seen first, or its flush would drop
    // the answer to them.
    onOpenCloseEvents();
    QByteArray got;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            // Cannot happen while we hold the slave, but never spin on it.
            qCWarning(lcLink, "read failed: %s", std::strerror(errno));
            m_readNotifier->setEnabled(false);
        }
        break;
    }
    if (!got.isEmpty()) emit received(got);
}

void PtyLink::write(const QByteArray &bytes)
{
    if (m_master < 0) return;
    // The kernel queues the open event inside the client's open(), so what we read here is
    // up to date. Bytes sent to a line nobody listens on are lost, not kept for the next
    // client.
    onOpenCloseEvents();
    if (m_inotify >= 0 && m_clients == 0) {
        qCInfo(lcLink, "nobody has COM%d open: %lld byte(s) lost", m_port, qlonglong(bytes.size()));
        return;
    }
    m_pending.append(bytes);
    onWritable();
}

void PtyLink::onWritable()
{
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
        if (n > 0) {
            m_pending.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            qCWarning(lcLink, "write failed: %s; %lld byte(s) dropped", std::strerror(errno),
                      qlonglong(m_pending.size()));
            m_pending.clear();
        }
        break;
    }
    // The client's input queue is full (it is not reading): go on when it drains.
    if (m_writeNotifier) m_writeNotifier->setEnabled(!m_pending.isEmpty());
}

} // namespace tqvsim
