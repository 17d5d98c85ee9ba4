#pragma once

// A private session bus of the test's own. Its only service is the buslink server, started by
// the bus on first use from a service file that names the built server, the way the installed
// file names the installed one.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

class PrivateBus
{
public:
    // portsDir: the serial device map the server is started with.
    explicit PrivateBus(const QString &portsDir);
    ~PrivateBus();

    // The descriptor limits the bus, and the server it starts, run with; before start().
    void setDescriptorLimit(quint64 soft, quint64 hard);
    // The command line the bus starts the server with (default: the built server); before
    // start().
    void setServerCommand(const QString &command) { m_serverCommand = command; }
    bool start();
    void stop();
    QString address() const { return m_address; }

    // A client connection of its own (its own unique name), made on first use.
    QDBusConnection client(const QString &name);
    void dropClient(const QString &name);

    qint64 serverPid();
    qint64 daemonPid() const { return m_daemon.processId(); }
    // What the bus and the server have written to standard error so far.
    QByteArray errors() const;

private:
    QString connectionName(const QString &client) const;

    QTemporaryDir m_dir;
    QString m_portsDir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_clients;
    quint64 m_softFiles = 0, m_hardFiles = 0;
    QString m_serverCommand;
    qsizetype m_errorsShown = 0;
};

namespace dbusx {

inline const QString Service = QStringLiteral("org.tqv318.Buslink");
inline const QString FactoryPath = QStringLiteral("/org/tqv318/Buslink");
inline const QString FactoryInterface = QStringLiteral("org.tqv318.Buslink");
inline const QString ControlInterface = QStringLiteral("org.tqv318.Buslink.clsZelbusControl");

// An optional argument left out: a variant holding an empty array.
QVariant omitted();
QVariant var(const QVariant &value); // a value as a `v` argument

QDBusMessage call(QDBusConnection c, const QString &path, const QString &member,
                  const QVariantList &args = {}, const QString &interface = ControlInterface);
QDBusMessage get(QDBusConnection c, const QString &path, const QString &property);
QDBusMessage set(QDBusConnection c, const QString &path, const QString &property,
                 const QVariant &value);
// The value of a property, or an invalid QVariant when the Get failed.
QVariant value(QDBusConnection c, const QString &path, const QString &property);
QString create(QDBusConnection c);
// The object numbers that introspecting the objects' folder shows the caller.
QStringList objectNumbers(QDBusConnection c);

} // namespace dbusx
