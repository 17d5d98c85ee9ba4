#include "LockFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <buslink/PortAccess.h>
#include <buslink/SerialDeviceMap.h>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace buslink {

namespace {

QString userName(uid_t uid)
{
    if (const passwd *pw = ::getpwuid(uid)) return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(uid);
}

QString groupName(gid_t gid)
{
    if (const group *gr = ::getgrgid(gid)) return QString::fromLocal8Bit(gr->gr_name);
    return QString::number(gid);
}

QString commandOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLocal8Bit(f.readLine().trimmed());
}

QString ownerOf(qint64 pid)
{
    struct stat st
    {
    };
    if (::stat(QByteArray("/proc/") + QByteArray::number(pid), &st) != 0) return QString();
    return userName(st.st_uid);
}

// The number N of a pseudo-terminal's slave side (/dev/pts/N), -1 for any other device.
int ptyIndex(dev_t device)
{
    constexpr unsigned FirstSlaveMajor = 136, LastSlaveMajor = 143; // Unix98 pty slaves
    const unsigned maj = major(device);
    if (maj < FirstSlaveMajor || maj > LastSlaveMajor) return -1;
    return int((maj - FirstSlaveMajor) * 256 + minor(device));
}

// Whether a descriptor of /proc/<pid>/fd is the master side of pseudo-terminal `index`: a
// descriptor of /dev/ptmx, whose fdinfo names the pair.
bool isMasterOf(const QByteArray &procDir, const QString &fd, const struct stat &st, int index)
{
    if (!S_ISCHR(st.st_mode) || st.st_rdev != makedev(5, 2)) return false;
    QFile info(QString::fromLatin1(procDir) + QStringLiteral("/fdinfo/") + fd);
    // Files of /proc have no size: read to the end rather than ask atEnd().
    if (!info.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray &line : info.read(4096).split('\n'))
        if (line.startsWith("tty-index:")) return line.mid(10).trimmed().toInt() == index;
    return false;
}

// Processes that hold a flock() lock on the file, as the library's own ports do.
QSet<qint64> flockHolders(const struct stat &file)
{
    QSet<qint64> pids;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) return pids;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1e:4 0 EOF": device as hexadecimal major and minor.
    const QByteArray id = QByteArray::number(major(file.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(minor(file.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(quint64(file.st_ino));
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f[1] == "FLOCK" && f[5] == id) pids.insert(f[4].toLongLong());
    }
    return pids;
}

} // namespace

QList<PortAccess::Holder> PortAccess::holders(const QString &device)
{
    QList<Holder> found;
    struct stat target
    {
    };
    if (::stat(QFile::encodeName(device).constData(), &target) != 0) return found;
    const qint64 self = ::getpid();

    // The program on the other end of a pseudo-terminal (a simulator, socat) holds its master
    // and often the slave too; it is the line's peer, not a program that keeps others off it,
    // unless it has also locked the slave for itself.
    const int pty = ptyIndex(target.st_rdev);
    const QSet<qint64> locked = pty >= 0 ? flockHolders(target) : QSet<qint64>();

    const QStringList pids =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : pids) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == self) continue;
        const QByteArray procDir = QByteArray("/proc/") + entry.toLatin1();
        const QByteArray fdDir = procDir + "/fd";
        QDir fds(QString::fromLatin1(fdDir));
        const QStringList names = fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        bool holdsSlave = false;
        bool holdsMaster = false;
        for (const QString &fd : names) {
            struct stat st
            {
            };
            if (::stat(fdDir + '/' + fd.toLatin1(), &st) != 0) continue;
            if (S_ISCHR(st.st_mode) && st.st_rdev == target.st_rdev) {
                holdsSlave = true;
                if (pty < 0) break;
            } else if (pty >= 0 && !holdsMaster) {
                holdsMaster = isMasterOf(procDir, fd, st, pty);
            }
        }
        if (holdsSlave && (!holdsMaster || locked.contains(pid)))
            found.append({pid, commandOf(pid), ownerOf(pid)});
    }
    const qint64 locker = lockfiles::liveOwner(device);
    if (locker && locker != self) {
        bool listed = false;
        for (const Holder &h : found)
            listed = listed || h.pid == locker;
        if (!listed) found.append({locker, commandOf(locker), ownerOf(locker)});
    }
    return found;
}

QString PortAccess::permissionDenied(const QString &portName, const QString &device)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return QCoreApplication::translate("PortAccess", "%1: permission denied on %2")
            .arg(portName, device);
    const QString group = groupName(st.st_gid);
    const QString owner = userName(st.st_uid);
    if (st.st_mode & (S_IRGRP | S_IWGRP)) {
        return QCoreApplication::translate(
                   "PortAccess",
                   "%1: permission denied on %2, which belongs to the group '%3'. Add your user "
                   "to that group (sudo adduser $USER %3) and log in again")
            .arg(portName, device, group);
    }
    return QCoreApplication::translate(
               "PortAccess",
               "%1: permission denied on %2, which only its owner '%3' may open. Ask the "
               "administrator to give the device to a group you belong to (a udev rule)")
        .arg(portName, device, owner);
}

QString PortAccess::inUse(const QString &portName, const QString &device)
{
    const QList<Holder> who = holders(device);
    if (who.isEmpty())
        return QCoreApplication::translate(
                   "PortAccess", "%1: %2 is in use by another program. Close that program, "
                                 "or choose another port")
            .arg(portName, device);
    QStringList names;
    for (const Holder &h : who) {
        const QString command = h.command.isEmpty() ? QStringLiteral("?") : h.command;
        names << (h.user.isEmpty()
                      ? QCoreApplication::translate("PortAccess", "%1 (process %2)")
                            .arg(command)
                            .arg(h.pid)
                      : QCoreApplication::translate("PortAccess", "%1 (process %2, user %3)")
                            .arg(command)
                            .arg(h.pid)
                            .arg(h.user));
    }
    return QCoreApplication::translate(
               "PortAccess", "%1: %2 is in use by %3. Close that program, or choose another port")
        .arg(portName, device, names.join(QStringLiteral(", ")));
}

QString PortAccess::problem(int number)
{
    const SerialDeviceMap::Entry entry = SerialDeviceMap::resolve(number);
    if (entry.status == SerialDeviceMap::Status::PermissionDenied)
        return permissionDenied(entry.name, entry.device);
    if (entry.status != SerialDeviceMap::Status::Ok) return QString();
    if (!holders(entry.device).isEmpty()) return inUse(entry.name, entry.device);
    return QString();
}

} // namespace buslink
