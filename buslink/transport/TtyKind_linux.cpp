#include "SystemRoot.h"
#include "TtyKind.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <sys/sysmacros.h>

namespace buslink::linux_tty {

namespace {

// Device numbers fixed by the kernel (Documentation/admin-guide/devices.txt).
constexpr unsigned TtyMajor = 4;       // tty0..tty63 virtual terminals, ttyS0.. from minor 64
constexpr unsigned TtyAuxMajor = 5;    // 0 /dev/tty, 1 /dev/console, 2 /dev/ptmx, 3 ttyprintk
constexpr unsigned BsdSlaveMajor = 3;  // ttyp0..
constexpr unsigned PtySlaveFirst = 136; // /dev/pts/N, eight majors
constexpr unsigned PtySlaveLast = 143;
constexpr unsigned HvcMajor = 229;     // hypervisor consoles
constexpr unsigned FirstSerialMinor = 64;

// The device number of this process's controlling terminal, 0 without one.
dev_t controllingTerminal()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.read(4096);
    // The command name in parentheses may hold anything, spaces and parentheses included.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return 0;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // state ppid pgrp session tty_nr
    if (fields.size() < 5) return 0;
    const unsigned nr = fields.at(4).toUInt();
    return ::makedev((nr >> 8) & 0xfff, (nr & 0xff) | ((nr >> 12) & 0xfff00));
}

// Whether the kernel files the device under its tty class; a serial line where sysfs cannot say.
bool inTtyClass(dev_t dev)
{
    const QString base = systemPath(QStringLiteral("/sys/dev/char"));
    if (!QFileInfo(base).isDir()) return true;
    const QString entry =
        base + QStringLiteral("/%1:%2/subsystem").arg(::major(dev)).arg(::minor(dev));
    return QFileInfo(entry).symLinkTarget().endsWith(QLatin1String("/class/tty"));
}

} // namespace

DeviceKind kindOf(const struct stat &st)
{
    if (!S_ISCHR(st.st_mode)) return DeviceKind::NotATty;
    const dev_t dev = st.st_rdev;
    const unsigned major = ::major(dev);
    const unsigned minor = ::minor(dev);
    if (const dev_t own = controllingTerminal(); own != 0 && own == dev)
        return DeviceKind::OwnTerminal;
    switch (major) {
    case TtyAuxMajor:
        switch (minor) {
        case 0:
            return DeviceKind::OwnTerminal;
        case 1:
        case 3:
            return DeviceKind::Console;
        case 2:
            return DeviceKind::Multiplexer;
        default:
            return DeviceKind::NotATty;
        }
    case TtyMajor:
        return minor < FirstSerialMinor ? DeviceKind::Console : DeviceKind::SerialLine;
    case HvcMajor:
        return DeviceKind::Console;
    case BsdSlaveMajor:
        return DeviceKind::PseudoTerminal;
    default:
        break;
    }
    if (major >= PtySlaveFirst && major <= PtySlaveLast) return DeviceKind::PseudoTerminal;
    return inTtyClass(dev) ? DeviceKind::SerialLine : DeviceKind::NotATty;
}

bool kindOfPath(const QByteArray &path, DeviceKind *kind)
{
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) != 0) return false;
    *kind = kindOf(st);
    return true;
}

QString refusalText(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::SerialLine:
    case DeviceKind::PseudoTerminal:
        return QString();
    case DeviceKind::OwnTerminal:
        return QCoreApplication::translate("SerialDeviceMap",
                                           "is the terminal this program runs in, not a serial "
                                           "device");
    case DeviceKind::Console:
        return QCoreApplication::translate("SerialDeviceMap", "is a console, not a serial device");
    case DeviceKind::Multiplexer:
        return QCoreApplication::translate(
            "SerialDeviceMap", "makes new pseudo-terminals and is not a serial device");
    case DeviceKind::NotATty:
        break;
    }
    return QCoreApplication::translate("SerialDeviceMap", "is not a serial device");
}

} // namespace buslink::linux_tty
