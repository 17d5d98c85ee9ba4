#include "ExclusiveTty.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace buslink::linux_tty {

namespace {

ExclusiveTty failed(int fd, int why, DeviceKind kind)
{
    if (fd >= 0) ::close(fd);
    errno = why;
    return {-1, false, kind};
}

constexpr int OpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// The inode that was checked, opened for real: a link swapped between the check and the open
// cannot lead elsewhere.
int reopen(int pathFd, const QByteArray &path, const struct stat &checked)
{
    const QByteArray self = QByteArray("/proc/self/fd/") + QByteArray::number(pathFd);
    const int fd = ::open(self.constData(), OpenFlags);
    if (fd >= 0 || errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return fd;
    // Without /proc the path is opened again, and must still lead to the same device.
    const int again = ::open(path.constData(), OpenFlags);
    struct stat now
    {
    };
    if (again < 0 ||
        (::fstat(again, &now) == 0 && S_ISCHR(now.st_mode) && now.st_rdev == checked.st_rdev))
        return again;
    ::close(again);
    errno = ENOTTY;
    return -1;
}

} // namespace

ExclusiveTty openExclusive(const QByteArray &path)
{
    const int pathFd = ::open(path.constData(), O_PATH | O_CLOEXEC);
    if (pathFd < 0) return failed(-1, errno, DeviceKind::NotATty);
    struct stat st
    {
    };
    if (::fstat(pathFd, &st) != 0) return failed(pathFd, errno, DeviceKind::NotATty);
    const DeviceKind kind = kindOf(st);
    if (!isPort(kind)) return failed(pathFd, ENOTTY, kind);
    // A getty's port, or a user's shell: its programs read what the instrument sends.
    if (isSessionTerminal(st.st_rdev)) return failed(pathFd, EBUSY, kind);

    const int fd = reopen(pathFd, path, st);
    const int why = errno;
    ::close(pathFd);
    if (fd < 0) return failed(-1, why, kind);
    if (!::isatty(fd)) return failed(fd, ENOTTY, DeviceKind::NotATty);

    // Root opens a tty that another program holds with TIOCEXCL; that program still holds it.
    int held = 0;
    if (::ioctl(fd, TIOCGEXCL, &held) == 0 && held) return failed(fd, EBUSY, kind);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return failed(fd, errno == EWOULDBLOCK ? EBUSY : errno, kind);
    ExclusiveTty tty{fd, false, kind};
    if (kind == DeviceKind::SerialLine) {
        if (::ioctl(fd, TIOCEXCL) != 0) return failed(fd, errno, kind);
        tty.flagged = true;
    }
    return tty;
}

void closeExclusive(ExclusiveTty &tty)
{
    if (tty.fd < 0) return;
    if (tty.flagged) ::ioctl(tty.fd, TIOCNXCL);
    ::close(tty.fd);
    tty = ExclusiveTty{};
}

} // namespace buslink::linux_tty
