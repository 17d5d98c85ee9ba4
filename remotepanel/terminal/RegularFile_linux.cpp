#include "RegularFile.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace remotepanel::RegularFile {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

Identity identity(const struct stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

int openForReading(const QString &path, QString *error)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer for ever.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = systemError(errno);
        return -1;
    }
    struct stat st;
    QString why;
    if (::fstat(fd, &st) != 0)
        why = systemError(errno);
    else if (!S_ISREG(st.st_mode))
        why = QCoreApplication::translate("FirmwareFile", "not a regular file");
    if (!why.isEmpty()) {
        ::close(fd);
        if (error) *error = why;
        return -1;
    }
    // Reads of a regular file never wait on O_NONBLOCK; clear it all the same.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void close(int fd)
{
    if (fd >= 0) ::close(fd);
}

std::optional<Identity> identityOf(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return identity(st);
}

std::optional<Identity> identityOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return identity(st);
}

qint64 readAt(int fd, char *buffer, qint64 size, qint64 offset, QString *error)
{
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, size_t(size), off_t(offset));
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (error) *error = systemError(errno);
        return -1;
    }
}

} // namespace remotepanel::RegularFile
