#include "SystemRoot.h"
#include "TtyKind.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace buslink::linux_tty {

namespace {

// Device numbers fixed by the kernel (Documentation/admin-guide/devices.txt).
constexpr unsigned TtyMajor = 4;        // tty0..tty63 virtual terminals, ttyS0.. from minor 64
constexpr unsigned TtyAuxMajor = 5;     // 0 /dev/tty, 1 /dev/console, 2 /dev/ptmx, 3 ttyprintk
constexpr unsigned BsdSlaveMajor = 3;   // ttyp0..
constexpr unsigned PtySlaveFirst = 136; // /dev/pts/N, eight majors
constexpr unsigned PtySlaveLast = 143;
constexpr unsigned HvcMajor = 229; // hypervisor consoles
constexpr unsigned FirstSerialMinor = 64;

// The device number of a process's controlling terminal from its /proc/<pid>/stat, 0 without
// one. Plain calls: a whole scan of /proc reads one of these per process.
dev_t controllingTerminal(const char *statPath)
{
    const int fd = ::open(statPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    // The command name in parentheses may hold anything, spaces and parentheses included; then
    // come state, ppid, pgrp, session and tty_nr.
    const char *p = std::strrchr(text, ')');
    if (!p) return 0;
    unsigned nr = 0;
    if (std::sscanf(p + 1, " %*c %*d %*d %*d %u", &nr) != 1) return 0;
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

bool isSessionTerminal(dev_t dev)
{
    DIR *proc = ::opendir("/proc");
    if (!proc) return false;
    bool found = false;
    char path[64];
    while (const dirent *e = ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        std::snprintf(path, sizeof path, "/proc/%.20s/stat", e->d_name);
        if (controllingTerminal(path) == dev) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

DeviceKind kindOf(const struct stat &st)
{
    if (!S_ISCHR(st.st_mode)) return DeviceKind::NotATty;
    const dev_t dev = st.st_rdev;
    const unsigned major = ::major(dev);
    const unsigned minor = ::minor(dev);
    if (const dev_t own = controllingTerminal("/proc/self/stat"); own != 0 && own == dev)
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
        return QCoreApplication::translate("SerialDeviceMap",
                                           "makes new pseudo-terminals and is not a serial device");
    case DeviceKind::NotATty:
        break;
    }
    return QCoreApplication::translate("SerialDeviceMap", "is not a serial device");
}

} // namespace buslink::linux_tty
