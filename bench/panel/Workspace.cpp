/*
 * Creates a temporary folder with a place for ports and one for settings, and points two
 * environment variables of this process at them until the destructor puts the old values back.
 * Child processes take their environment from this one, so the object must exist before they start
 * and outlive their use of the folder.
 */
#include "Workspace.h"

#include "StoredSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <algorithm>
#include <array>

namespace benchpanel {

namespace {

// The panel's baud rate list; the stored value is the index.
constexpr std::array<int, 8> BaudRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

} // namespace

Workspace::Workspace()
{
    if (!m_dir.isValid()) return;
    QDir().mkpath(portsDir());
    QDir().mkpath(homeDir());
    setVariable(m_ports, portsDir());
    setVariable(m_config, homeDir());
}

Workspace::~Workspace()
{
    for (const SavedVariable *v : {&m_ports, &m_config}) {
        if (v->set)
            qputenv(v->name, v->value);
        else
            qunsetenv(v->name);
    }
}

void Workspace::setVariable(SavedVariable &saved, const QString &value)
{
    // Read before qputenv replaces it. `set` is kept apart from the value because an empty
    // variable and an absent one both read as empty.
    saved.set = qEnvironmentVariableIsSet(saved.name);
    saved.value = qgetenv(saved.name);
    qputenv(saved.name, QFile::encodeName(value));
}

bool Workspace::writePanelSettings(int baud) const
{
    // 9600 gives 3 and 115200 gives 7; a rate not in the list gives 8 and fails before the file is
    // touched.
    const auto index = std::find(BaudRates.begin(), BaudRates.end(), baud) - BaudRates.begin();
    if (index >= qsizetype(BaudRates.size())) return false;
    // The panel finds its file through XDG_CONFIG_HOME, which points at homeDir().
    QSettings store(StoredSettings::filePath(), QSettings::IniFormat);
    store.beginGroup(QStringLiteral("Settings"));
    store.setValue(QStringLiteral("ID"), QStringLiteral("1"));
    store.setValue(QStringLiteral("Port"), QStringLiteral("1"));
    store.setValue(QStringLiteral("BaudRate"), QString::number(index));
    store.setValue(QStringLiteral("Parity"), QStringLiteral("0"));
    store.endGroup();
    // Writes now, so that the status covers the write.
    store.sync();
    return store.status() == QSettings::NoError;
}

} // namespace benchpanel
