#pragma once

// The settings file as bytes: read without blocking or reading without end, and replaced by
// writing the new file beside it first, so that a failed write leaves the old one as it was.

#include <QByteArray>
#include <QString>

namespace SettingsFile {

// Far beyond any real settings file (a few hundred bytes), small enough to read at once.
inline constexpr qint64 MaxSize = 1024 * 1024;

struct Snapshot
{
    enum Kind { Absent, Regular, NotRegular, TooLarge, Unreadable };
    Kind kind = Absent;
    QByteArray bytes; // Regular: the contents, without a UTF-8 byte-order mark
    qint64 size = 0;  // TooLarge: the size found
    QString why;      // NotRegular, Unreadable: what it is, or the system's reason
};

// What lies at path, following a symbolic link; only a regular file of at most MaxSize is read.
Snapshot read(const QString &path);

// Puts contents in place of what is at path: a symbolic link is replaced, not followed; a
// regular file keeps its permissions (and, for root, its owner). When keepAs is given, the old
// file stays under that name. An empty result on success, else the reason; path is then as it was.
QString replace(const QString &path, const QByteArray &contents, const QString &keepAs = {});

// Whether the file at path may be changed by this user (false for one made read-only).
bool writable(const QString &path);

} // namespace SettingsFile
