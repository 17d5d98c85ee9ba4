#include "StoredSettings.h"

#include "SharedValues.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcSettings, "remotepanel.settings", QtWarningMsg)

namespace StoredSettings {

QString filePath(const QString &app)
{
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QLatin1Char('/') + app + QStringLiteral(".ini");
}

QString GetSetting(const QString &app, const QString &section, const QString &key,
                   const QString &defaultValue)
{
    QSettings store(filePath(app), QSettings::IniFormat);
    return store.value(section + QLatin1Char('/') + key, defaultValue).toString();
}

void SaveSetting(const QString &app, const QString &section, const QString &key,
                 const QString &value)
{
    QSettings store(filePath(app), QSettings::IniFormat);
    store.setValue(section + QLatin1Char('/') + key, value);
    store.sync();
    if (store.status() != QSettings::NoError)
        qCWarning(lcSettings) << "cannot write" << store.fileName();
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

void ReadLinkSettings()
{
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
    SaveSetting(SettingsApp, SettingsSection, QStringLiteral("ID"), QString::number(v.DeviceId));
    SaveSetting(SettingsApp, SettingsSection, QStringLiteral("Port"),
                QString::number(v.PortNumber));
    SaveSetting(SettingsApp, SettingsSection, QStringLiteral("BaudRate"),
                QString::number(v.BaudIndex));
    SaveSetting(SettingsApp, SettingsSection, QStringLiteral("Parity"),
                QString::number(v.ParityIndex));
}

} // namespace StoredSettings
