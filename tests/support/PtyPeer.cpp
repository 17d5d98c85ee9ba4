#include "PtyPeer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

PortMap::PortMap()
{
    m_hadPrevious = qEnvironmentVariableIsSet("BUSLINK_PORTS_DIR");
    m_previous = qgetenv("BUSLINK_PORTS_DIR");
    qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(m_dir.path()));
}

PortMap::~PortMap()
{
    if (m_hadPrevious)
        qputenv("BUSLINK_PORTS_DIR", m_previous);
    else
        qunsetenv("BUSLINK_PORTS_DIR");
}

bool PortMap::add(int number, const QString &target)
{
    const QString entry = m_dir.filePath(QStringLiteral("COM%1").arg(number));
    QFile::remove(entry);
    return QFile::link(target, entry);
}

void PortMap::remove(int number)
{
    QFile::remove(m_dir.filePath(QStringLiteral("COM%1").arg(number)));
}

PtyPeer::PtyPeer(PortMap &map, int number) : m_map(map), m_number(number)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        qWarning("cannot open a pseudo-terminal: %s", strerror(errno));
        return;
    }
    char name[128] = {};
    ::ptsname_r(m_master, name, sizeof name);
    m_slavePath = QString::fromLocal8Bit(name);
    // Raw line on the master side, so the test sees exactly the bytes the client wrote.
    termios t{};
    ::tcgetattr(m_master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_master, TCSANOW, &t);
    // Watched before the entry exists, so that no client's open goes uncounted.
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Closes are watched too: two opens in a row would otherwise read as one event.
    if (m_watch >= 0) ::inotify_add_watch(m_watch, name, IN_OPEN | IN_CLOSE);
    m_map.add(number, m_slavePath);
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PtyPeer::onReadable);
}

PtyPeer::~PtyPeer()
{
    hangUp();
    if (m_watch >= 0) ::close(m_watch);
}

int PtyPeer::opens()
{
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = m_watch >= 0 ? ::read(m_watch, buf, sizeof buf) : -1;
        if (n <= 0) break;
        for (const char *p = buf; p < buf + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            m_opens += (e->mask & IN_OPEN) != 0;
            p += sizeof(inotify_event) + e->len;
        }
    }
    return m_opens;
}

void PtyPeer::hangUp()
{
    m_notifier.reset();
    if (m_master >= 0) {
        m_map.remove(m_number);
        ::close(m_master);
        m_master = -1;
    }
}

void PtyPeer::setReading(bool on)
{
    if (m_notifier) m_notifier->setEnabled(on);
    if (on) onReadable();
}

void PtyPeer::onReadable()
{
    char buf[4096];
    QByteArray got;
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, n);
            continue;
        }
        // EIO: no client has the slave open. Stop watching until someone writes to us again.
        if (n < 0 && errno == EIO && m_notifier) {
            m_notifier->setEnabled(false);
            QTimer::singleShot(10, this, [this] {
                if (m_notifier) m_notifier->setEnabled(true);
            });
        }
        break;
    }
    if (got.isEmpty()) return;
    m_in += got;
    emit received(got);
}

void PtyPeer::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        else {
            // The client has not read what is queued yet: wait until the kernel takes more.
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

QByteArray PtyPeer::readAll()
{
    onReadable();
    QByteArray out;
    out.swap(m_in);
    return out;
}

QByteArray PtyPeer::waitForBytes(int count, int ms)
{
    onReadable();
    if (m_in.size() < count) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &PtyPeer::received, &loop, [&] {
            if (m_in.size() >= count) loop.quit();
        });
        limit.start(ms);
        loop.exec();
    }
    return readAll();
}

LineSettings PtyPeer::lineSettings() const
{
    LineSettings s;
    termios t{};
    if (m_master < 0 || ::tcgetattr(m_master, &t) != 0) return s;
    static const struct
    {
        speed_t code;
        int baud;
    } speeds[] = {{B110, 110},     {B300, 300},     {B600, 600},       {B1200, 1200},
                  {B2400, 2400},   {B4800, 4800},   {B9600, 9600},     {B19200, 19200},
                  {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
    const speed_t code = ::cfgetospeed(&t);
    for (const auto &sp : speeds)
        if (sp.code == code) s.baud = sp.baud;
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
    s.parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    s.twoStopBits = t.c_cflag & CSTOPB;
    return s;
}

} // namespace testsupport
