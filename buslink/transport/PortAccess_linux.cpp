#include "LockFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <buslink/PortAccess.h>
#include <buslink/SerialDeviceMap.h>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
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

} // namespace

QList<PortAccess::Holder> PortAccess::holders(const QString &device)
{
    QList<Holder> found;
    struct stat target
    {
    };
    if (::stat(QFile::encodeName(device).constData(), &target) != 0) return found;
    const qint64 self = ::getpid();

    const QStringList pids =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : pids) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == self) continue;
        const QByteArray fdDir = QByteArray("/proc/") + entry.toLatin1() + "/fd";
        QDir fds(QString::fromLatin1(fdDir));
        const QStringList names = fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : names) {
            struct stat st
            {
            };
            if (::stat(fdDir + '/' + fd.toLatin1(), &st) != 0) continue;
            if (S_ISCHR(st.st_mode) && st.st_rdev == target.st_rdev) {
                found.append({pid, commandOf(pid), ownerOf(pid)});
                break;
            }
        }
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
