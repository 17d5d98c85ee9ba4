#include "DisplayText.h"
#include "LockFiles.h"
#include "TtyKind.h"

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
#include <vector>

namespace buslink {

namespace {

// The reentrant look-ups: sessions on threads of their own diagnose their ports at the same
// time, and getpwuid()/getgrgid() answer from one buffer for the whole process.
QString userName(uid_t uid)
{
    passwd pw{};
    passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString groupName(gid_t gid)
{
    group gr{};
    group *found = nullptr;
    // A group's entry lists its members: larger than a user's.
    std::vector<char> buffer(16384);
    if (::getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

QString commandOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    // The name may hold any byte but NUL, a line break too; the kernel adds one at the end.
    QByteArray name = f.read(64);
    if (name.endsWith('\n')) name.chop(1);
    return QString::fromLocal8Bit(name);
}

QString ownerOf(qint64 pid)
{
    struct stat st
    {
    };
    if (::stat(QByteArray("/proc/") + QByteArray::number(pid), &st) != 0) return QString();
    return userName(st.st_uid);
}

constexpr unsigned PtySlaveFirst = 136;
constexpr unsigned PtySlaveLast = 143;
const dev_t Multiplexer = ::makedev(5, 2);

// The index of a pseudo-terminal pair from its slave's device number, -1 for any other device.
int ptyIndex(dev_t dev)
{
    const unsigned major = ::major(dev);
    if (major < PtySlaveFirst || major > PtySlaveLast) return -1;
    return int((major - PtySlaveFirst) * 256 + ::minor(dev));
}

// Whether the descriptor is the master of pair number index (the kernel names the pair in its
// fdinfo).
bool isMasterOf(const QByteArray &fdinfo, int index)
{
    QFile f(QString::fromLatin1(fdinfo));
    if (!f.open(QIODevice::ReadOnly)) return false;
    for (int line = 0; line < 32; ++line) {
        const QByteArray text = f.readLine(256);
        if (text.isEmpty()) break;
        if (text.startsWith("tty-index:")) return text.mid(10).trimmed().toInt() == index;
    }
    return false;
}

enum class Hold { None, Device, Peer };

// What a process holds of the device: the device itself, or (for a pseudo-terminal) the master
// of its pair, which makes it the peer (the simulator, socat) that the port is shared with, even
// where it keeps a slave descriptor of its own as well.
Hold holdOf(const QByteArray &pidDir, dev_t device, int index)
{
    const QByteArray fdDir = pidDir + "/fd";
    const QStringList names = QDir(QString::fromLatin1(fdDir))
                                  .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    Hold hold = Hold::None;
    for (const QString &fd : names) {
        struct stat st
        {
        };
        if (::stat(fdDir + '/' + fd.toLatin1(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        if (st.st_rdev == device) {
            hold = Hold::Device;
            if (index < 0) return hold;
        } else if (index >= 0 && st.st_rdev == Multiplexer &&
                   isMasterOf(pidDir + "/fdinfo/" + fd.toLatin1(), index)) {
            return Hold::Peer;
        }
    }
    return hold;
}

// Processes that hold a flock on the device node, from the kernel's lock table.
QSet<qint64> flockHolders(const struct stat &node)
{
    QSet<qint64> pids;
    QFile f(QStringLiteral("/proc/locks"));
    if (!f.open(QIODevice::ReadOnly)) return pids;
    const QByteArray id = QByteArray::number(::major(node.st_dev), 16).rightJustified(2, '0') +
                          ':' +
                          QByteArray::number(::minor(node.st_dev), 16).rightJustified(2, '0') +
                          ':' + QByteArray::number(quint64(node.st_ino));
    // "3: FLOCK  ADVISORY  WRITE 31320 00:1e:5 0 EOF"; "3: -> FLOCK ..." waits for one.
    for (int line = 0; line < 100000; ++line) {
        const QByteArray text = f.readLine(512);
        if (text.isEmpty()) break;
        const QList<QByteArray> fields = text.simplified().split(' ');
        if (fields.size() >= 6 && fields.at(1) == "FLOCK" && fields.at(5) == id)
            pids.insert(fields.at(4).toLongLong());
    }
    return pids;
}

PortAccess::Holder holder(qint64 pid)
{
    return {pid, displayText(commandOf(pid)), displayText(ownerOf(pid))};
}

} // namespace

QList<PortAccess::Holder> PortAccess::holders(const QString &device)
{
    QList<Holder> found;
    struct stat target
    {
    };
    if (::stat(QFile::encodeName(device).constData(), &target) != 0 || !S_ISCHR(target.st_mode))
        return found;
    const int index = ptyIndex(target.st_rdev);
    const qint64 self = ::getpid();
    // A lock on the device is a hold, whoever else the process is.
    const QSet<qint64> locking = flockHolders(target);

    const QStringList pids =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : pids) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == self) continue;
        if (locking.contains(pid) ||
            holdOf(QByteArray("/proc/") + entry.toLatin1(), target.st_rdev, index) == Hold::Device)
            found.append(holder(pid));
    }
    const qint64 locker = lockfiles::liveOwner(device);
    if (locker && locker != self) {
        bool listed = false;
        for (const Holder &h : found)
            listed = listed || h.pid == locker;
        if (!listed) found.append(holder(locker));
    }
    return found;
}

QString PortAccess::permissionDenied(const QString &portName, const QString &device)
{
    const QString shown = displayText(device);
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return QCoreApplication::translate("PortAccess", "%1: permission denied on %2")
            .arg(portName, shown);
    const QString owner = displayText(userName(st.st_uid));
    // A terminal is its user's alone; no group membership is a cure for that.
    const linux_tty::DeviceKind kind = linux_tty::kindOf(st);
    if (kind == linux_tty::DeviceKind::PseudoTerminal ||
        kind == linux_tty::DeviceKind::OwnTerminal || kind == linux_tty::DeviceKind::Console) {
        return QCoreApplication::translate(
                   "PortAccess",
                   "%1: permission denied on %2, a terminal of the user '%3', who alone may use it")
            .arg(portName, shown, owner);
    }
    // Membership helps only where the group may both read and write.
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
        return QCoreApplication::translate(
                   "PortAccess",
                   "%1: permission denied on %2, which belongs to the group '%3'. Add your user "
                   "to that group (sudo adduser $USER %3) and log in again")
            .arg(portName, shown, displayText(groupName(st.st_gid)));
    }
    return QCoreApplication::translate(
               "PortAccess",
               "%1: permission denied on %2, which only its owner '%3' may open. Ask the "
               "administrator to give the device to a group you belong to (a udev rule)")
        .arg(portName, shown, owner);
}

QString PortAccess::inUse(const QString &portName, const QString &device)
{
    const QList<Holder> who = holders(device);
    if (who.isEmpty())
        return QCoreApplication::translate(
                   "PortAccess", "%1: %2 is in use by another program. Close that program, "
                                 "or choose another port")
            .arg(portName, displayText(device));
    QStringList names;
    for (const Holder &h : who) {
        const QString command = h.command.isEmpty() ? QStringLiteral("?") : h.command;
        // One arg() call each: a "%2" in a program's name stays as it is.
        const QString pid = QString::number(h.pid);
        names
            << (h.user.isEmpty()
                    ? QCoreApplication::translate("PortAccess", "%1 (process %2)").arg(command, pid)
                    : QCoreApplication::translate("PortAccess", "%1 (process %2, user %3)")
                          .arg(command, pid, h.user));
    }
    return QCoreApplication::translate(
               "PortAccess", "%1: %2 is in use by %3. Close that program, or choose another port")
        .arg(portName, displayText(device), names.join(QStringLiteral(", ")));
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
