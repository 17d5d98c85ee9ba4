/*
 * Keeps a folder of entries named COM1, COM2 and so on, normally symbolic links to device nodes;
 * the folder itself is the map, so numbers outlast the process. refresh() scans the system and
 * links new devices to free numbers, while resolve() and list() turn entries back into a device
 * and a status. numberOf() goes from device to number, adding an entry if needed, and watch()
 * repeats the refresh when device folders change. Entries are added only to the default folder,
 * under one process-wide mutex.
 */
#include "DisplayText.h"
#include "SystemRoot.h"
#include "TtyKind.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <buslink/PortAccess.h>
#include <buslink/SerialDeviceMap.h>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// The threshold is warning, so the info messages about new devices appear only when this category
// is enabled.
Q_LOGGING_CATEGORY(lcDeviceMap, "buslink.devicemap", QtWarningMsg)

namespace buslink {

namespace {

QString entryName(int number)
{
    return QStringLiteral("COM") + QString::number(number);
}

QByteArray entryPath(int number)
{
    QByteArray path = QFile::encodeName(SerialDeviceMap::folder());
    path += "/COM";
    path += QByteArray::number(number);
    return path;
}

struct Candidate
{
    QString key;    // what the new entry points at
    QString device; // the device node
    bool onboard = false;
};

// Gives an empty string when the file cannot be opened. A port without a "type" attribute
// therefore does not compare equal to "0" and is kept.
QString readFirstLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(f.readLine().trimmed());
}

// Serial devices the kernel has now, with the name an entry should point at.
QList<Candidate> systemDevices()
{
    QList<Candidate> found;
    // Canonical nodes already found through by-id. That folder is read first so that a USB adapter
    // is listed under its stable name; when /sys/class/tty then offers the same node as ttyUSB0,
    // it is skipped.
    QSet<QString> claimed;

    const QDir byId(systemPath(QStringLiteral("/dev/serial/by-id")));
    for (const QFileInfo &link :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString device = link.canonicalFilePath();
        if (device.isEmpty() || claimed.contains(device)) continue;
        claimed.insert(device);
        found.append({link.absoluteFilePath(), device, false});
    }

    const QDir ttys(systemPath(QStringLiteral("/sys/class/tty")));
    const QStringList names =
        ttys.entryList({QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"),
                        QStringLiteral("ttyACM*"), QStringLiteral("ttyAMA*")},
                       QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    // Sorted apart from the by-id devices, which stay ahead of these in the result.
    QList<Candidate> plain;
    for (const QString &name : names) {
        const QString node = systemPath(QStringLiteral("/dev/") + name);
        const QString device = QFileInfo(node).canonicalFilePath();
        // The canonical path is empty when sysfs lists a name that has no node in /dev.
        if (device.isEmpty() || claimed.contains(device)) continue;
        const bool onboard =
            name.startsWith(QLatin1String("ttyS")) || name.startsWith(QLatin1String("ttyAMA"));
        // The 8250 driver registers ttyS0..31 whether or not a UART is there; "type" 0 means none.
        if (name.startsWith(QLatin1String("ttyS")) &&
            readFirstLine(ttys.filePath(name) + QStringLiteral("/type")) == QLatin1String("0"))
            continue;
        plain.append({node, device, onboard});
    }
    // Natural order, so that ttyS2 comes before ttyS10.
    std::sort(plain.begin(), plain.end(), [](const Candidate &a, const Candidate &b) {
        // Length decides first: ttyS2 is one character shorter than ttyS10, though plain text
        // order would put it second.
        if (a.key.size() != b.key.size()) return a.key.size() < b.key.size();
        return a.key < b.key;
    });
    found.append(plain);
    return found;
}

// Told by the kernel's device class, without opening the device: pseudo-terminal slaves
// (majors 136 to 143) are the only ttys that sysfs does not list.
bool isTty(dev_t device)
{
    if (major(device) >= 136 && major(device) <= 143) return true;
    // For device 4:64 this reads /sys/dev/char/4:64/subsystem. If that link does not exist the
    // target is empty, and the device is not taken for a tty.
    const QString cls = QFileInfo(systemPath(QStringLiteral("/sys/dev/char/%1:%2/subsystem")
                                                 .arg(major(device))
                                                 .arg(minor(device))))
                            .symLinkTarget();
    return cls.endsWith(QLatin1String("/class/tty"));
}

// stat follows the link and lstat does not. When stat fails but lstat succeeds, the entry exists
// and its device cannot be reached, which is Missing; when both fail there is no entry.
SerialDeviceMap::Status statusOf(const QByteArray &path)
{
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) != 0) {
        struct stat lst
        {
        };
        return ::lstat(path.constData(), &lst) == 0 ? SerialDeviceMap::Status::Missing
                                                    : SerialDeviceMap::Status::NotMapped;
    }
    // Checked before anything opens it: a terminal or /dev/ptmx is no port.
    if (!linux_tty::isPort(linux_tty::kindOf(st))) return SerialDeviceMap::Status::NotADevice;
    // Both read and write access are needed. Only EACCES is reported as a permission problem;
    // another error from access falls through to Ok.
    if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES)
        return SerialDeviceMap::Status::PermissionDenied;
    return SerialDeviceMap::Status::Ok;
}

// Adding entries is a look at the free numbers, then a link: one at a time in the process, since
// bus objects on several threads refresh the map as they are made.
std::mutex &additions()
{
    static std::mutex lock;
    return lock;
}

} // namespace

// BUSLINK_PORTS_DIR wins, then XDG_CONFIG_HOME, then ~/.config; an empty variable counts as unset.
// The environment is read at each call, so nothing is cached.
QString SerialDeviceMap::folder()
{
    const QByteArray own = qgetenv("BUSLINK_PORTS_DIR");
    if (!own.isEmpty()) return QFile::decodeName(own);
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/buslink/ports");
}

// A folder named by BUSLINK_PORTS_DIR belongs to whoever set it: refresh, watch and numberOf add
// nothing to it.
bool SerialDeviceMap::automatic()
{
    return qgetenv("BUSLINK_PORTS_DIR").isEmpty();
}

// A cheaper test than resolve(): the entry must lead to a character device, but neither its kind
// nor the access rights are checked.
bool SerialDeviceMap::probe(int number)
{
    if (number < 1 || number > MaxPort) return false;
    struct stat st
    {
    };
    return ::stat(entryPath(number).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

SerialDeviceMap::Entry SerialDeviceMap::resolve(int number)
{
    Entry e;
    e.number = number;
    e.name = entryName(number);
    // An entry out of range carries only its number and name; the other fields keep their
    // defaults.
    if (number < 1 || number > MaxPort) return e;
    const QByteArray path = entryPath(number);
    e.entryPath = QFile::decodeName(path);
    const QFileInfo info(e.entryPath);
    // An entry may also be a device node itself instead of a link, and is then its own target.
    e.target = info.isSymLink() ? info.symLinkTarget() : e.entryPath;
    e.status = statusOf(path);
    if (e.status != Status::NotMapped)
        e.device = info.canonicalFilePath().isEmpty() ? e.target : info.canonicalFilePath();
    return e;
}

// Gives each device not yet in the map the lowest free number of its range. Existing entries are
// neither changed nor removed, so an unplugged adapter finds its old number again. The mutex is
// not recursive, so callers must not hold additions().
void SerialDeviceMap::refresh()
{
    if (!automatic()) return;
    const std::lock_guard<std::mutex> lock(additions());
    const QString dir = folder();
    QDir map(dir);
    if (!map.exists() && !QDir().mkpath(dir)) {
        qCWarning(lcDeviceMap) << "cannot create the serial device map" << dir;
        return;
    }

    QSet<int> used;
    QSet<QString> known; // targets and devices that already have a number
    for (int n = 1; n <= MaxPort; ++n) {
        const QFileInfo info(map.filePath(entryName(n)));
        // exists() follows links and is false for a dangling one. Without isSymLink() the number
        // of an unplugged device would look free.
        if (!info.exists() && !info.isSymLink()) continue;
        used.insert(n);
        // Both names are remembered. The link target recognises an adapter whose by-id name is the
        // same although its node moved from ttyUSB0 to ttyUSB1; the canonical path recognises a
        // device that was mapped under another name.
        known.insert(info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath());
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty()) known.insert(canonical);
    }

    for (const Candidate &c : systemDevices()) {
        if (known.contains(c.key) || known.contains(c.device)) continue;
        // COM1 and COM2 are left to on-board ports. With COM1 and COM3 in use, an on-board port
        // becomes COM2 and an adapter COM4.
        int n = c.onboard ? 1 : 3;
        while (n <= MaxPort && used.contains(n))
            ++n;
        if (n > MaxPort) break;
        const QString entry = map.filePath(entryName(n));
        // QFile::link does not overwrite, so an entry that another process has made in the
        // meantime stays. The number is not marked as used after a failure, and the next device
        // tries it again.
        if (!QFile::link(c.key, entry)) {
            qCWarning(lcDeviceMap) << "cannot add" << entry << "->" << c.key;
            continue;
        }
        qCInfo(lcDeviceMap) << "new serial device" << c.key << "is" << entryName(n);
        // Keeps the sets in step with the folder, so that the next candidate in this pass cannot
        // get the same number.
        used.insert(n);
        known.insert(c.key);
        known.insert(c.device);
    }
}

namespace {

// Watches the device folders; udev adds a device's by-id name shortly after its node, so the
// refresh waits until the folders have been quiet for a moment.
class DeviceWatcher : public QObject
{
public:
    explicit DeviceWatcher(QObject *parent) : QObject(parent)
    {
        m_settle.setSingleShot(true);
        // Each change restarts the timer: changes at 0, 200 and 400 ms lead to one refresh at
        // about 900 ms.
        m_settle.setInterval(500);
        connect(&m_settle, &QTimer::timeout, this, [this] {
            SerialDeviceMap::refresh();
            // Called again after each refresh, since by-id may have appeared since the last look.
            follow();
        });
        connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
                [this] { m_settle.start(); });
        follow();
    }

private:
    // /dev/serial/by-id exists only while some USB serial device is there.
    void follow()
    {
        for (const QString &dir :
             {systemPath(QStringLiteral("/dev")), systemPath(QStringLiteral("/dev/serial")),
              systemPath(QStringLiteral("/dev/serial/by-id"))}) {
            // The watcher forgets a folder that is deleted, so one that comes back is added again.
            // Watching the parent folders is what reveals that a missing subfolder has been
            // created.
            if (!m_watcher.directories().contains(dir) && QFileInfo(dir).isDir())
                m_watcher.addPath(dir);
        }
    }

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};

} // namespace

// The first refresh runs at once on the calling thread, even without an application object; only
// the watching needs one.
void SerialDeviceMap::watch()
{
    if (!automatic()) return;
    refresh();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;
    // One watcher for the process, on the application's thread, gone with the application.
    static std::mutex guard;
    // Becomes null when the application deletes the watcher, so a later application object in the
    // same process gets a new one.
    static QPointer<DeviceWatcher> watcher;
    const auto make = [app] {
        const std::lock_guard<std::mutex> lock(guard);
        if (!watcher) watcher = new DeviceWatcher(app);
    };
    // The watcher's parent is the application, and a QObject must live in its parent's thread.
    // From another thread the creation is queued, so the watcher may not exist yet when watch()
    // returns.
    if (QThread::currentThread() == app->thread())
        make();
    else
        QMetaObject::invokeMethod(app, make, Qt::QueuedConnection);
}

QList<SerialDeviceMap::Entry> SerialDeviceMap::list()
{
    refresh();
    QList<Entry> entries;
    const QDir map(folder());
    for (const QString &name : map.entryList(
             {QStringLiteral("COM*")}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int n = name.mid(3).toInt(&ok);
        // Converting the number back to a name rejects other spellings: "COM07" parses as 7, but
        // entry 7 is called "COM7".
        if (!ok || n < 1 || n > MaxPort || name != entryName(n)) continue;
        entries.append(resolve(n));
    }
    // By number, because name order would put COM10 before COM2.
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.number < b.number; });
    return entries;
}

bool SerialDeviceMap::isTerminal(const QString &device)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(device).constData(), &st) == 0 && S_ISCHR(st.st_mode) &&
           isTty(st.st_rdev);
}

// Returns 0 on refusal, which is no valid port number, and puts the reason in why unless that is
// null. The device must exist and be a tty before the map is touched.
int SerialDeviceMap::numberOf(const QString &device, QString *why)
{
    const auto refuse = [why](const QString &text) {
        if (why) *why = text;
        return 0;
    };
    const QFileInfo given(device);
    const QString canonical = given.canonicalFilePath();
    if (canonical.isEmpty()) return refuse(QStringLiteral("no such device: %1").arg(device));
    if (!isTerminal(canonical))
        return refuse(QStringLiteral("%1 is not a serial device").arg(device));

    // Has to run before the lock below, since refresh() takes the same mutex and would deadlock.
    // It may also have just given this device its number.
    refresh();
    for (int n = 1; n <= MaxPort; ++n) {
        const QFileInfo entry(QFile::decodeName(entryPath(n)));
        // Comparing canonical paths lets /dev/ttyUSB0 and its by-id link find the same entry. If
        // several entries lead to the device, the lowest number is returned.
        if ((entry.exists() || entry.isSymLink()) && entry.canonicalFilePath() == canonical)
            return n;
    }
    if (!automatic())
        return refuse(QStringLiteral("%1 is not in the serial device map %2 (nothing is added to "
                                     "the map that BUSLINK_PORTS_DIR names)")
                          .arg(device, folder()));

    // Not one the kernel lists as a serial port (a pseudo-terminal, say): an entry of its own,
    // from COM3 up as for an adapter unless it is an on-board UART.
    const std::lock_guard<std::mutex> lock(additions());
    const QString name = QFileInfo(canonical).fileName();
    int n = name.startsWith(QLatin1String("ttyS")) || name.startsWith(QLatin1String("ttyAMA")) ? 1
                                                                                                  : 3;
    const QDir map(folder());
    while (n <= MaxPort) {
        const QFileInfo entry(map.filePath(entryName(n)));
        if (!entry.exists() && !entry.isSymLink()) break;
        ++n;
    }
    if (n > MaxPort) return refuse(QStringLiteral("the serial device map is full"));
    // Links to the name that was given, not the canonical node, so a stable by-id name is kept. It
    // must be absolute, because a relative target would be resolved against the map folder.
    if (!QFile::link(given.absoluteFilePath(), map.filePath(entryName(n))))
        return refuse(QStringLiteral("cannot add %1 to the serial device map %2")
                          .arg(entryName(n), folder()));
    qCInfo(lcDeviceMap) << "new serial device" << given.absoluteFilePath() << "is" << entryName(n);
    return n;
}

// Text with a slash is taken as a device path and may add an entry to the map. Anything else must
// be a number with an optional COM prefix in either case: " com12 " gives 12. Failure returns 0.
int SerialDeviceMap::portFromText(const QString &text, QString *why)
{
    const QString t = text.trimmed();
    if (t.contains(u'/')) return numberOf(t, why);
    QStringView digits(t);
    if (digits.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) digits = digits.mid(3);
    bool ok = false;
    const int n = digits.toInt(&ok);
    // toInt accepts a sign, so "+3" and "COM-3" need the explicit refusal.
    if (ok && !digits.startsWith(u'+') && !digits.startsWith(u'-') && n >= 1 && n <= MaxPort)
        return n;
    if (why)
        *why = QStringLiteral("invalid port '%1' (a number from 1 to %2, COM1 to COM%2, or a "
                              "device such as /dev/ttyUSB0)")
                   .arg(text)
                   .arg(MaxPort);
    return 0;
}

// Empty for a usable entry, otherwise a sentence for the user.
QString SerialDeviceMap::describe(const Entry &entry)
{
    switch (entry.status) {
    case Status::Ok:
        return QString();
    case Status::NotMapped:
        return QCoreApplication::translate("SerialDeviceMap",
                                           "%1 is not in the serial device map (%2)")
            .arg(entry.name, folder());
    case Status::Missing:
        return QCoreApplication::translate("SerialDeviceMap", "%1: the device %2 is not connected")
            .arg(entry.name, displayText(entry.target));
    case Status::NotADevice: {
        // The status does not say what kind of device was refused, so the entry is examined again
        // for the message.
        linux_tty::DeviceKind kind = linux_tty::DeviceKind::NotATty;
        linux_tty::kindOfPath(QFile::encodeName(entry.entryPath), &kind);
        return QStringLiteral("%1: %2 %3")
            .arg(entry.name, displayText(entry.target), linux_tty::refusalText(kind));
    }
    case Status::PermissionDenied:
        return PortAccess::permissionDenied(entry.name, entry.device);
    }
    return QString();
}

} // namespace buslink
