#include "LockFiles.h"
#include "SystemRoot.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <signal.h>

namespace buslink::lockfiles {

namespace {
bool alive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}
} // namespace

qint64 liveOwner(const QString &device)
{
    const QString base = QFileInfo(device).fileName();
    // pseudo-terminals are locked as "pts_3"
    const QString pts =
        device.startsWith(QLatin1String("/dev/pts/")) ? QStringLiteral("pts_") + base : QString();
    for (const char *dir : {"/run/lock", "/var/lock"}) {
        for (const QString &name : {base, pts}) {
            if (name.isEmpty()) continue;
            QFile f(systemPath(QLatin1String(dir) + QStringLiteral("/LCK..") + name));
            if (!f.open(QIODevice::ReadOnly)) continue;
            // The number alone, or on the first of several lines (the program and host follow).
            bool ok = false;
            const qint64 pid = f.readLine(64).trimmed().toLongLong(&ok);
            if (ok && alive(pid)) return pid;
        }
    }
    return 0;
}

} // namespace buslink::lockfiles
