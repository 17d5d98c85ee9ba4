#include "MqttCredentials.h"

#include "StoredSettings.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace remotepanel::mqtt {

namespace {
constexpr qint64 MaxPasswordFile = 4096;
const QString Section = QStringLiteral("MQTT");
} // namespace

bool readPasswordFile(const QString &path, QByteArray *password, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: a named pipe in its place must not hold the start.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = QStringLiteral("the password file %1 cannot be read (%2)")
                   .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const auto refuse = [&](const QString &reason) {
        ::close(fd);
        *why = QStringLiteral("the password file %1 is refused: %2").arg(path, reason);
        return false;
    };
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse(QStringLiteral("not a regular file"));
    if (st.st_uid != ::geteuid())
        return refuse(QStringLiteral("it belongs to user %1, not to this user").arg(st.st_uid));
    if (st.st_mode & 077)
        return refuse(QStringLiteral("others may read or change it (mode %1); make it yours "
                                     "alone: chmod 600 %2")
                          .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'))
                          .arg(path));
    if (st.st_size > MaxPasswordFile)
        return refuse(QStringLiteral("%1 bytes, more than a password").arg(st.st_size));
    QByteArray bytes(MaxPasswordFile + 1, Qt::Uninitialized);
    qint64 total = 0;
    while (total < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0) break;
        total += n;
    }
    ::close(fd);
    if (total > MaxPasswordFile) {
        bytes.fill('\0');
        *why = QStringLiteral("the password file %1 is refused: more than a password").arg(path);
        return false;
    }
    bytes.truncate(total);
    const qsizetype end = bytes.indexOf('\n');
    QByteArray line = end >= 0 ? bytes.left(end) : bytes;
    bytes.fill('\0');
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) {
        *why = QStringLiteral("the password file %1 holds no password").arg(path);
        return false;
    }
    *password = line;
    line.fill('\0');
    return true;
}

bool readCredentials(const MqttOptions &options, MqttCredentials *credentials, QString *why)
{
    using namespace StoredSettings;
    credentials->user = GetSetting(SettingsApp, Section, QStringLiteral("User"), {});
    QString file = options.passwordFile;
    if (file.isEmpty()) file = GetSetting(SettingsApp, Section, QStringLiteral("PasswordFile"), {});
    if (file.isEmpty()) return true;
    if (credentials->user.isEmpty()) {
        *why = QStringLiteral("a password file is given but no user name: set User in the "
                              "section [MQTT] of %1")
                   .arg(filePath());
        return false;
    }
    return readPasswordFile(file, &credentials->password, why);
}

} // namespace remotepanel::mqtt
