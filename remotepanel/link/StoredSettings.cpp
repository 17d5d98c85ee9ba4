/*
 * Reads and stores an application's settings in an INI file while QSettings normally works on a
 * temporary copy. Reading takes a snapshot of the file's bytes, writes them to the copy and looks
 * values up there. Saving changes such a copy and then puts its bytes in place of the real file.
 * The one state kept between calls is the port for this run, which goes before the stored port
 * wherever link settings are read.
 */
#include "StoredSettings.h"

#include "SettingsFile.h"
#include "SharedValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <optional>

Q_LOGGING_CATEGORY(lcSettings, "remotepanel.settings", QtWarningMsg)

namespace StoredSettings {

// An unset and an empty XDG_CONFIG_HOME both fall back to .config in the home folder. With the
// variable at /tmp/c, the app name demo gives /tmp/c/demo.ini.
QString filePath(const QString &app)
{
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QLatin1Char('/') + app + QStringLiteral(".ini");
}

namespace {

// The store works on a private copy of the file: QSettings would otherwise open a pipe or a
// device as it finds it, read a file of any size, write through a symbolic link, and replace a
// file it cannot parse with what it made of it before it says so.
class Copy
{
public:
    explicit Copy(const QByteArray &bytes)
    {
        QFile f(path());
        // Tested from left to right, so nothing is written when the temporary folder could not be
        // made, and a short write leaves the copy invalid.
        m_valid = m_dir.isValid() && f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.filePath(QStringLiteral("settings.ini")); }
    QByteArray bytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    // Deletes the folder when the Copy ends, so a QSettings opened on path() must end before its
    // Copy does.
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// Why a snapshot cannot be used, for a message; empty when it can.
QString refusal(const QString &path, const SettingsFile::Snapshot &s)
{
    using SettingsFile::Snapshot;
    // An absent file is no refusal: saving then starts from empty contents and reading gives the
    // defaults.
    switch (s.kind) {
    case Snapshot::Absent:
    case Snapshot::Regular:
        return {};
    case Snapshot::NotRegular:
        return QStringLiteral("%1 is %2, not a settings file").arg(path, s.why);
    case Snapshot::TooLarge:
        return QStringLiteral("%1 holds %2 bytes, far more than a settings file")
            .arg(path)
            .arg(s.size);
    case Snapshot::Unreadable:
        return QStringLiteral("cannot read %1 (%2)").arg(path, s.why);
    }
    return {};
}

// A name beside the file that holds nothing yet.
QString backupName(const QString &path)
{
    QString name = path + QStringLiteral(".unreadable");
    // exists() follows links and is false for a link to nothing, hence the second test. If
    // ".unreadable" is taken, ".unreadable.1" is tried next, then ".unreadable.2".
    for (int n = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = path + QStringLiteral(".unreadable.%1").arg(n);
    return name;
}

bool parses(const QByteArray &bytes)
{
    Copy probe(bytes);
    if (!probe.isValid()) return false;
    QSettings settings(probe.path(), QSettings::IniFormat);
    // The change makes sync() go through the whole cycle of reading, merging and writing. It lands
    // in the temporary copy, so the caller's bytes stay as they were.
    settings.setValue(QStringLiteral("probe"), 1);
    settings.sync();
    return settings.status() != QSettings::FormatError;
}

using Values = QList<std::pair<QString, QString>>; // "section/key", value

// Merges values into what the file holds, so keys not named here survive. All checks and changes
// come before replace(), and a return ahead of that call leaves the real file untouched.
QString save(const QString &app, const Values &values)
{
    const QString path = filePath(app);
    const SettingsFile::Snapshot old = SettingsFile::read(path);
    const QString refused = refusal(path, old);
    if (!refused.isEmpty()) return refused + QStringLiteral("; it is left as it is");
    if (!SettingsFile::writable(path)) return QStringLiteral("%1 is read-only").arg(path);

    const bool unparsable = old.kind == SettingsFile::Snapshot::Regular && !parses(old.bytes);
    QByteArray start = old.bytes;
    if (unparsable) {
        // What can be read of the program's own section goes into the new file.
        Copy readable(old.bytes);
        QSettings from(readable.path(), QSettings::IniFormat);
        Copy fresh(QByteArray{});
        {
            QSettings to(fresh.path(), QSettings::IniFormat);
            from.beginGroup(SettingsSection);
            to.beginGroup(SettingsSection);
            for (const QString &key : from.childKeys())
                to.setValue(key, from.value(key));
        }
        start = fresh.bytes();
    }
    Copy copy(start);
    if (!copy.isValid()) return QStringLiteral("cannot make a working copy of %1").arg(path);
    {
        QSettings settings(copy.path(), QSettings::IniFormat);
        for (const auto &[key, value] : values)
            settings.setValue(key, value);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return QStringLiteral("cannot write %1").arg(path);
    }
    // A name is passed only for a file that did not parse; an ordinary save leaves no backup
    // behind.
    const QString keepAs = unparsable ? backupName(path) : QString();
    const QString failed = SettingsFile::replace(path, copy.bytes(), keepAs);
    if (!failed.isEmpty()) return QStringLiteral("cannot write %1: %2").arg(path, failed);
    if (unparsable)
        qCWarning(lcSettings,
                  "%s is not a settings file that can be read; it is kept as it was in %s and the "
                  "settings are stored in a new file",
                  qUtf8Printable(path), qUtf8Printable(keepAs));
    return {};
}

// The stored values of app, read once; empty when there is no usable file.
class Reader
{
public:
    explicit Reader(const QString &app) : m_path(filePath(app))
    {
        // Assigned in the body because snapshot is declared ahead of m_path: an initialiser would
        // run before the path is known.
        snapshot = SettingsFile::read(m_path);
        if (snapshot.kind != SettingsFile::Snapshot::Regular) return;
        m_copy.emplace(snapshot.bytes);
        // Without room for a copy the file itself is read: it was a settings file a moment ago.
        m_settings.emplace(m_copy->isValid() ? m_copy->path() : m_path, QSettings::IniFormat);
    }
    QString value(const QString &section, const QString &key, const QString &defaultValue) const
    {
        // No settings object exists unless the snapshot was a regular file, so an absent or
        // refused file gives the default for whatever is asked.
        if (!m_settings) return defaultValue;
        return m_settings->value(section + QLatin1Char('/') + key, defaultValue).toString();
    }
    QString path() const { return m_path; }
    SettingsFile::Snapshot snapshot;

private:
    QString m_path;
    // Must stay declared before m_settings. Members are destroyed in reverse order, so QSettings
    // lets go of the file before its folder is deleted.
    std::optional<Copy> m_copy;
    std::optional<QSettings> m_settings;
};

} // namespace

// Takes a new snapshot at each call, so a change to the file is seen at once. Code that needs
// several values which belong together should share one Reader, as StoredLinkSettings() does.
QString GetSetting(const QString &app, const QString &section, const QString &key,
                   const QString &defaultValue)
{
    return Reader(app).value(section, key, defaultValue);
}

QString SaveSetting(const QString &app, const QString &section, const QString &key,
                    const QString &value)
{
    const QString problem = save(app, {{section + QLatin1Char('/') + key, value}});
    if (!problem.isEmpty())
        qCWarning(lcSettings, "%s; the settings were not stored", qUtf8Printable(problem));
    return problem;
}

int16_t toInt16(const QString &text, int16_t defaultValue)
{
    bool ok = false;
    // toShort() fails outside -32768 to 32767 as well as on other text: " 7 " gives 7, while
    // "40000" and an empty text give the default.
    const short value = text.trimmed().toShort(&ok);
    return ok ? int16_t(value) : defaultValue;
}

namespace {
// Zero or less means that no port was given for this run.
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

LinkSettings StoredLinkSettings()
{
    // One Reader serves all four values, so they come from the same snapshot even if the file is
    // replaced meanwhile.
    const Reader store(SettingsApp);
    const QString refused = refusal(store.path(), store.snapshot);
    if (!refused.isEmpty())
        qCWarning(lcSettings, "%s; the defaults are used", qUtf8Printable(refused));
    else if (store.snapshot.kind == SettingsFile::Snapshot::Regular && !parses(store.snapshot.bytes))
        qCWarning(lcSettings,
                  "%s is not a settings file that can be read; what could be read of it is used, "
                  "the defaults for the rest",
                  qUtf8Printable(store.path()));
    // The default serves twice: as text when the key is absent, and as a number when the stored
    // text does not convert. "BaudRate=abc" therefore gives 3. The range of the indexes is not
    // checked here; ConfigureLink() does that before using them.
    const auto read = [&store](const char *key, int16_t def) {
        return toInt16(store.value(SettingsSection, QLatin1String(key), QString::number(def)),
                       def);
    };
    LinkSettings s;
    s.deviceId = read("ID", 1);
    s.port = sessionPort > 0 ? sessionPort : read("Port", 1);
    s.baudIndex = read("BaudRate", 3);
    s.parityIndex = read("Parity", 0);
    return s;
}

void ReadLinkSettings()
{
    const LinkSettings s = StoredLinkSettings();
    SharedValues &v = shared();
    v.DeviceId = s.deviceId;
    v.PortNumber = s.port;
    v.BaudIndex = s.baudIndex;
    v.ParityIndex = s.parityIndex;
}

QString WriteLinkSettings()
{
    const SharedValues &v = shared();
    // The port chosen in the dialog is this run's port from now on, stored or not.
    if (sessionPort > 0) sessionPort = v.PortNumber;
    const QString section = SettingsSection + QLatin1Char('/');
    // The four values go in one call, so the file is replaced once and does not end up with only
    // some of them.
    const QString problem = save(SettingsApp, {{section + QStringLiteral("ID"), QString::number(v.DeviceId)},
                                               {section + QStringLiteral("Port"), QString::number(v.PortNumber)},
                                               {section + QStringLiteral("BaudRate"), QString::number(v.BaudIndex)},
                                               {section + QStringLiteral("Parity"), QString::number(v.ParityIndex)}});
    if (!problem.isEmpty())
        qCWarning(lcSettings, "%s; the settings were not stored", qUtf8Printable(problem));
    return problem;
}

} // namespace StoredSettings
