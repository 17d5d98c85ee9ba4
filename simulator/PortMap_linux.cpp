/*
 * Manages COM<n> entries as symbolic links: finds the folder, builds an entry's path, and creates,
 * replaces or removes the link. Ownership is judged by the link's stored text, so a caller must
 * pass removeEntry() exactly the target it gave registerEntry().
 */
#include "Log.h"
#include "PortMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tqvsim::portmap {

namespace {

// Reads one level of link, without resolving further. readlink() adds no terminator, hence the
// explicit length; failure gives an empty string.
QString readLink(const QByteArray &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof buf - 1);
    if (n < 0) return {};
    return QFile::decodeName(QByteArray(buf, n));
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

QString folder(const QString &override)
{
    if (!override.isEmpty()) return override;
    const QString env = qEnvironmentVariable("BUSLINK_PORTS_DIR");
    if (!env.isEmpty()) return env;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/buslink/ports");
}

QString entryPath(const QString &folder, int port)
{
    return QDir(folder).filePath(QStringLiteral("COM%1").arg(port));
}

bool registerEntry(const QString &folder, int port, const QString &target, QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the port map folder %1").arg(folder);
        return false;
    }
    const QString entry = entryPath(folder, port);
    const QByteArray entryN = QFile::encodeName(entry);
    struct stat st;
    // lstat() examines the link itself; stat() would fail on a dangling link and make the entry
    // look absent.
    if (::lstat(entryN.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            *error = QStringLiteral("%1 exists and is not a link; leaving it alone").arg(entry);
            return false;
        }
        const QString old = readLink(entryN);
        struct stat target_st;
        // stat() follows the link, so failure here means that nothing can be reached through it.
        const bool dangling = ::stat(entryN.constData(), &target_st) != 0;
        // Through whatever links it takes: another simulator's entry leads there by its
        // descriptor in /proc.
        const QString device = QFileInfo(entry).canonicalFilePath();
        // The dangling test is needed because canonicalFilePath() is empty for such a link and
        // would not match the prefix.
        if (!dangling && !device.startsWith(QStringLiteral("/dev/pts/"))) {
            *error = QStringLiteral("%1 already points at %2").arg(entry, old);
            return false;
        }
        qCInfo(lcPortMap, "replacing %s -> %s (%s)", qUtf8Printable(entry), qUtf8Printable(old),
               dangling ? "dangling" : "pseudo-terminal");
    }
    // Link beside it and rename over it, so a client never finds the entry missing.
    const QByteArray tmp = QFile::encodeName(entry + QStringLiteral(".new-%1").arg(::getpid()));
    ::unlink(tmp.constData());
    // symlink() fails on an existing name, so a leftover from an earlier process with the same pid
    // has to be unlinked first.
    if (::symlink(QFile::encodeName(target).constData(), tmp.constData()) != 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(entry, errnoText(errno));
        return false;
    }
    if (::rename(tmp.constData(), entryN.constData()) != 0) {
        // Saved now because unlink() may overwrite errno.
        const int err = errno;
        ::unlink(tmp.constData());
        *error = QStringLiteral("cannot create %1: %2").arg(entry, errnoText(err));
        return false;
    }
    return true;
}

bool removeEntry(const QString &folder, int port, const QString &target)
{
    const QByteArray entryN = QFile::encodeName(entryPath(folder, port));
    struct stat st;
    if (::lstat(entryN.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    // With two simulators, one entry may read /proc/100/fd/200 and the other /proc/250/fd/200; the
    // texts differ, so the one stopping first leaves its successor's link in place.
    if (readLink(entryN) != target) {
        qCInfo(lcPortMap, "COM%d now points elsewhere; leaving it", port);
        return false;
    }
    return ::unlink(entryN.constData()) == 0;
}

} // namespace tqvsim::portmap
