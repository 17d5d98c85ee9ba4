#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SettingsFile {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

Snapshot read(const QString &path)
{
    Snapshot s;
    const QByteArray name = QFile::encodeName(path);
    struct stat st = {};
    // Looked at before it is opened: opening a pipe or a device may block or act on it.
    if (::stat(name.constData(), &st) != 0) {
        if (errno == ENOENT && ::lstat(name.constData(), &st) != 0) return s; // absent
        s.kind = errno == ENOENT ? Snapshot::NotRegular : Snapshot::Unreadable;
        s.why = errno == ENOENT ? QStringLiteral("a symbolic link to nothing") : errnoText(errno);
        return s;
    }
    if (!S_ISREG(st.st_mode)) {
        s.kind = Snapshot::NotRegular;
        s.why = kindOf(st.st_mode);
        return s;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        s.kind = Snapshot::Unreadable;
        s.why = errnoText(errno);
        return s;
    }
    // Checked again on what was opened: the name may have been given to something else since.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        s.kind = Snapshot::NotRegular;
        s.why = kindOf(st.st_mode);
        ::close(fd);
        return s;
    }
    if (st.st_size > MaxSize) {
        s.kind = Snapshot::TooLarge;
        s.size = st.st_size;
        ::close(fd);
        return s;
    }
    QByteArray bytes;
    qint64 total = 0;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            s.kind = Snapshot::Unreadable;
            s.why = errnoText(errno);
            ::close(fd);
            return s;
        }
        if (n == 0) break;
        total += n;
        if (total > MaxSize) break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    // Grown since it was looked at.
    if (total > MaxSize) {
        s.kind = Snapshot::TooLarge;
        s.size = total;
        return s;
    }
    // Editors on other systems start the file with one; the store would take it for a fault.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    s.kind = Snapshot::Regular;
    s.bytes = bytes;
    return s;
}

bool writable(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st = {};
    // A link is replaced, never written through: what matters is the folder.
    if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
    return ::access(name.constData(), W_OK) == 0 || errno == ENOENT;
}

QString replace(const QString &path, const QByteArray &contents, const QString &keepAs)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("cannot make the folder %1").arg(info.absolutePath());
    const QByteArray name = QFile::encodeName(path);
    struct stat old = {};
    const bool hadRegular = ::lstat(name.constData(), &old) == 0 && S_ISREG(old.st_mode);

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) +
                    ".new";
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
        if (fd < 0 && errno != EEXIST) return errnoText(errno);
    }
    if (fd < 0) return errnoText(EEXIST);
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return errnoText(error);
    };
    if (!writeAll(fd, contents) || ::fsync(fd) != 0) return fail(errno ? errno : EIO);
    if (hadRegular) {
        if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(errno);
        // Root writing into another user's settings must not take the file over.
        if (::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0) return fail(errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return errnoText(error);
    }
    bool movedAside = false;
    if (!keepAs.isEmpty()) {
        const QByteArray kept = QFile::encodeName(keepAs);
        // A second name keeps the old file while the new one takes its place; where the file
        // system has none, it is moved aside just before.
        if (::link(name.constData(), kept.constData()) != 0) {
            if (::rename(name.constData(), kept.constData()) != 0) {
                const int error = errno;
                ::unlink(temporary.constData());
                return QStringLiteral("cannot keep it as %1: %2").arg(keepAs, errnoText(error));
            }
            movedAside = true;
        }
    }
    if (::rename(temporary.constData(), name.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        if (movedAside) ::rename(QFile::encodeName(keepAs).constData(), name.constData());
        return errnoText(error);
    }
    return {};
}

} // namespace SettingsFile
