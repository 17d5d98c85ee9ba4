#include "PrivateBus.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcessEnvironment>

namespace {
constexpr int CallLimitMs = 30000;

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}
} // namespace

PrivateBus::PrivateBus(const QString &portsDir)
    : m_dir(QDir::tempPath() + QStringLiteral("/buslink-bus-XXXXXX")), m_portsDir(portsDir)
{
}

PrivateBus::~PrivateBus()
{
    stop();
}

bool PrivateBus::start()
{
    const QString dir = m_dir.path();
    QDir().mkpath(dir + QStringLiteral("/services"));
    const QByteArray service = "[D-BUS Service]\nName=org.tqv318.Buslink\nExec=" +
                               QFile::encodeName(QStringLiteral(BUSLINK_SERVER_BINARY)) + "\n";
    const QByteArray config =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        // Abstract: a socket's path holds 107 bytes, and the temporary folder may be deeper.
        "  <listen>unix:abstract=tqv318-bus-" +
        QByteArray::number(QCoreApplication::applicationPid()) + '-' +
        QFile::encodeName(QFileInfo(dir).fileName()) +
        "</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <servicedir>" +
        QFile::encodeName(dir) +
        "/services</servicedir>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n";
    if (!writeFile(dir + QStringLiteral("/services/org.tqv318.Buslink.service"), service) ||
        !writeFile(dir + QStringLiteral("/bus.conf"), config))
        return false;

    // The activated server inherits this environment, the serial device map with it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUSLINK_PORTS_DIR"), m_portsDir);
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + dir + QStringLiteral("/bus.conf"),
                    QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(10000)) return false;
    while (!m_daemon.canReadLine())
        if (!m_daemon.waitForReadyRead(10000)) return false;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
}

void PrivateBus::stop()
{
    for (const QString &name : std::as_const(m_clients))
        QDBusConnection::disconnectFromBus(name);
    m_clients.clear();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000)) m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
}

QDBusConnection PrivateBus::client(const QString &name)
{
    if (!m_clients.contains(name)) m_clients << name;
    return QDBusConnection::connectToBus(m_address, name);
}

void PrivateBus::dropClient(const QString &name)
{
    m_clients.removeAll(name);
    QDBusConnection::disconnectFromBus(name);
}

qint64 PrivateBus::serverPid()
{
    const QDBusMessage reply =
        dbusx::call(client(QStringLiteral("pid-query")), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("GetConnectionUnixProcessID"), {dbusx::Service},
                    QStringLiteral("org.freedesktop.DBus"));
    if (reply.type() != QDBusMessage::ReplyMessage) return -1;
    return reply.arguments().value(0).toLongLong();
}

namespace dbusx {

QVariant omitted()
{
    return QVariant::fromValue(QDBusVariant(QVariant::fromValue(QVariantList())));
}

QVariant var(const QVariant &value)
{
    return QVariant::fromValue(QDBusVariant(value));
}

QDBusMessage call(QDBusConnection c, const QString &path, const QString &member,
                  const QVariantList &args, const QString &interface)
{
    const QString service = path.startsWith(QStringLiteral("/org/freedesktop/DBus"))
                                ? QStringLiteral("org.freedesktop.DBus")
                                : Service;
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, member);
    m.setArguments(args);
    return c.call(m, QDBus::Block, CallLimitMs);
}

QDBusMessage get(QDBusConnection c, const QString &path, const QString &property)
{
    return call(c, path, QStringLiteral("Get"), {ControlInterface, property},
                QStringLiteral("org.freedesktop.DBus.Properties"));
}

QDBusMessage set(QDBusConnection c, const QString &path, const QString &property,
                 const QVariant &value)
{
    return call(c, path, QStringLiteral("Set"), {ControlInterface, property, var(value)},
                QStringLiteral("org.freedesktop.DBus.Properties"));
}

QVariant value(QDBusConnection c, const QString &path, const QString &property)
{
    const QDBusMessage reply = get(c, path, property);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
}

QString create(QDBusConnection c)
{
    const QDBusMessage reply = call(c, FactoryPath, QStringLiteral("Create"), {}, FactoryInterface);
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
}

} // namespace dbusx
