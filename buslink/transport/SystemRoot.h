#pragma once

// Where the system's own folders are read: /dev, /sys, the lock folders. Tests point
// BUSLINK_SYSTEM_ROOT at a made-up system.

#include <QFile>
#include <QString>

namespace buslink {

inline QString systemPath(const QString &path)
{
    const QString root = QFile::decodeName(qgetenv("BUSLINK_SYSTEM_ROOT"));
    return root.isEmpty() ? path : root + path;
}

} // namespace buslink
