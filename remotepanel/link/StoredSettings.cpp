#include "StoredSettings.h"

#include "SharedValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>

Q_LOGGING_CATEGORY(lcSettings, "remotepanel.settings", QtWarningMsg)

namespace StoredSettings {

QString filePath(const QString &app)
{
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QLatin1Char('/') + app + QStringLiteral(".ini");
}

namespace {

enum class FileState { Absent, Readable, Unparsable, Unreadable };

// QSettings reports a file it cannot parse only when it writes to it, and then it has already
// replaced the file with what it made of it. So the question is put to a copy.
FileState stateOf(const QString &path, QString *why)
{
    if (!QFileInfo::exists(path)) return FileState::Absent;
    QFile file(path);
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("probe.ini"));
    if (!scratch.isValid() || !file.copy(copy)) {
        *why = file.errorString();
        return FileState::Unreadable;
    }
    QSettings probe(copy, QSettings::IniFormat);
    probe.setValue(QStringLiteral("probe"), 1);
    probe.sync();
    return probe.status() == QSettings::FormatError ? FileState::Unparsable : FileState::Readable;
}

// A name beside the file that holds nothing yet.
QString backupName(const QString &path)
{
    QString name = path + QStringLiteral(".unreadable");
    for (int n = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = path + QStringLiteral(".unreadable.%1").arg(n);
    return name;
}

// Before a write: a file the store cannot read is moved aside as it is, with what could be read
// of the program's own section carried into the new file. False when nothing may be written.
bool makeWritable(const QString &path)
{
    QString why;
    switch (stateOf(path, &why)) {
    case FileState::Absent:
    case FileState::Readable:
        return true;
    case FileState::Unreadable:
        qCWarning(lcSettings, "cannot read %s (%s); the settings were not stored",
                  qUtf8Printable(path), qUtf8Printable(why));
        return false;
    case FileState::Unparsable:
        break;
    }
    QMap<QString, QVariant> carried;
    {
        QSettings old(path, QSettings::IniFormat);
        old.beginGroup(SettingsSection);
        for (const QString &key : old.childKeys())
            carried.insert(key, old.value(key));
    }
    const QString backup = backupName(path);
    if (!QFile::rename(path, backup)) {
        qCWarning(lcSettings,
                  "%s is not a settings file that can be read, and it cannot be kept aside as %s; "
                  "the settings were not stored and the file is as it was",
                  qUtf8Printable(path), qUtf8Printable(backup));
        return false;
    }
    qCWarning(lcSettings,
              "%s is not a settings file that can be read; it is kept as it was in %s and the "
              "settings are stored in a new file",
              qUtf8Printable(path), qUtf8Printable(backup));
    QSettings fresh(path, QSettings::IniFormat);
    fresh.beginGroup(SettingsSection);
    for (auto it = carried.cbegin(); it != carried.cend(); ++it)
        fresh.setValue(it.key(), it.value());
    return true;
}

} // namespace

QString GetSetting(const QString &app, const QString &section, const QString &key,
                   const QString &defaultValue)
{
    QSettings store(filePath(app), QSettings::IniFormat);
    return store.value(section + QLatin1Char('/') + key, defaultValue).toString();
}

void SaveSetting(const QString &app, const QString &section, const QString &key,
                 const QString &value)
{
    const QString path = filePath(app);
    if (!makeWritable(path)) return;
    QSettings store(path, QSettings::IniFormat);
    store.setValue(section + QLatin1Char('/') + key, value);
    store.sync();
    if (store.status() != QSettings::NoError)
        qCWarning(lcSettings, "cannot write %s", qUtf8Printable(path));
}

int16_t toInt16(const QString &text, int16_t defaultValue)
{
    bool ok = false;
    const short value = text.trimmed().toShort(&ok);
    return ok ? int16_t(value) : defaultValue;
}

namespace {
int16_t sessionPort = 0;
} // namespace

void SetSessionPort(int16_t port)
{
    sessionPort = port;
}

int16_t LinkPort()
{
    if (sessionPort > 0) return sessionPort;
    return toInt16(GetSetting(SettingsApp, SettingsSection, QStringLiteral("Port"),
                              QStringLiteral("1")),
                   1);
}

void ReadLinkSettings()
{
    QString why;
    switch (stateOf(filePath(), &why)) {
    case FileState::Unparsable:
        qCWarning(lcSettings,
                  "%s is not a settings file that can be read; what could be read of it is used, "
                  "the defaults for the rest",
                  qUtf8Printable(filePath()));
        break;
    case FileState::Unreadable:
        qCWarning(lcSettings, "cannot read %s (%s); the defaults are used",
                  qUtf8Printable(filePath()), qUtf8Printable(why));
        break;
    default:
        break;
    }
    SharedValues &v = shared();
    const auto read = [](const char *key, int16_t def) {
        return toInt16(
            GetSetting(SettingsApp, SettingsSection, QLatin1String(key), QString::number(def)),
            def);
    };
    v.DeviceId = read("ID", 1);
    v.PortNumber = sessionPort > 0 ? sessionPort : read("Port", 1);
    v.BaudIndex = read("BaudRate", 3);
    v.ParityIndex = read("Parity", 0);
}

void WriteLinkSettings()
{
    const SharedValues &v = shared();
    // The port chosen in the dialog is this run's port from now on, stored or not.
    if (sessionPort > 0) sessionPort = v.PortNumber;
    SaveSetting(SettingsApp, SettingsSection, QStringLiteral("ID"), QString::number(v.DeviceId));
    SaveSetting(SettingsApp, SettingsSection, QStringLiteral("Port"),
                QString::number(v.PortNumber));
    SaveSetting(SettingsApp, SettingsSection, QStringLiteral("BaudRate"),
                QString::number(v.BaudIndex));
    SaveSetting(SettingsApp, SettingsSection, QStringLiteral("Parity"),
                QString::number(v.ParityIndex));
}

} // namespace StoredSettings
