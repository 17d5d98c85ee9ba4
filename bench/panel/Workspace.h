#pragma once

// A private serial device map and settings home for the whole run: this process and the programs
// it starts use them, and the user's own settings and ports stay untouched.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace benchpanel {

class Workspace
{
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString portsDir() const { return m_dir.filePath(QStringLiteral("ports")); }
    QString homeDir() const { return m_dir.filePath(QStringLiteral("config")); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QString path() const { return m_dir.path(); }
    // Leave the folder, with the simulator's logs, when the run ends.
    void keep() { m_dir.setAutoRemove(false); }

    // The panel's stored link settings: COM1, device 1, 8,N,1 at the given baud rate.
    bool writePanelSettings(int baud) const;

private:
    struct SavedVariable
    {
        const char *name;
        bool set = false;
        QByteArray value;
    };
    void setVariable(SavedVariable &saved, const QString &value);

    QTemporaryDir m_dir;
    SavedVariable m_ports{"BUSLINK_PORTS_DIR", false, {}};
    SavedVariable m_config{"XDG_CONFIG_HOME", false, {}};
};

} // namespace benchpanel
