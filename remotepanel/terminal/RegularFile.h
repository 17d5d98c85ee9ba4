#pragma once

// Read access to a file that must be a plain file on disk: a device (/dev/zero), a FIFO or a
// directory is refused before a byte of it is read, since reading one never ends, blocks, or takes
// data meant for someone else.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace remotepanel::RegularFile {

// What tells a file's content apart from its next version.
struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool sameFile(const Identity &o) const { return device == o.device && inode == o.inode; }
    bool operator==(const Identity &) const = default;
};

// A descriptor open for reading, or -1 with the reason in `error` (the system's words, or
// "not a regular file"). Checked on the descriptor itself, so the path cannot change in between.
int openForReading(const QString &path, QString *error);
void close(int fd);

std::optional<Identity> identityOf(int fd);
std::optional<Identity> identityOf(const QString &path);

// Up to `size` bytes from `offset`, without moving the descriptor's own position: 0 at the end,
// -1 on an error (`error` says why).
qint64 readAt(int fd, char *buffer, qint64 size, qint64 offset, QString *error);

} // namespace remotepanel::RegularFile
