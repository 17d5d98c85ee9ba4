#include "PrivateBus.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcessEnvironment>
#include <QXmlStreamReader>
#include <cstdio>
#include <sys/resource.h>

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
    const QString server = m_serverCommand.isEmpty() ? QStringLiteral(BUSLINK_SERVER_BINARY)
                                                     : m_serverCommand;
    const QByteArray service =
        "[D-BUS Service]\nName=org.tqv318.Buslink\nExec=" + QFile::encodeName(server) + "\n";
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
        // As on the session bus of a desktop: messages of any size, queues without end.
        "  <limit name=\"max_incoming_bytes\">1000000000</limit>\n"
        "  <limit name=\"max_outgoing_bytes\">1000000000</limit>\n"
        "  <limit name=\"max_message_size\">1000000000</limit>\n"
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
    // The bus and the servers it starts write here; stop() passes it on.
    m_daemon.setStandardErrorFile(dir + QStringLiteral("/stderr.log"));
    if (m_hardFiles > 0)
        m_daemon.setChildProcessModifier([soft = m_softFiles, hard = m_hardFiles] {
            const rlimit files{rlim_t(soft), rlim_t(hard)};
            setrlimit(RLIMIT_NOFILE, &files);
        });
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

void PrivateBus::setDescriptorLimit(quint64 soft, quint64 hard)
{
    m_softFiles = soft;
    m_hardFiles = hard;
}

void PrivateBus::stop()
{
    for (const QString &name : std::as_const(m_clients))
        QDBusConnection::disconnectFromBus(connectionName(name));
    m_clients.clear();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000)) m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
    const QByteArray said = errors();
    std::fwrite(said.constData() + m_errorsShown, 1, size_t(said.size() - m_errorsShown), stderr);
    m_errorsShown = said.size();
}

QByteArray PrivateBus::errors() const
{
    QFile f(m_dir.path() + QStringLiteral("/stderr.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QDBusConnection PrivateBus::client(const QString &name)
{
    if (!m_clients.contains(name)) m_clients << name;
    return QDBusConnection::connectToBus(m_address, connectionName(name));
}

void PrivateBus::dropClient(const QString &name)
{
    m_clients.removeAll(name);
    QDBusConnection::disconnectFromBus(connectionName(name));
}

QString PrivateBus::connectionName(const QString &client) const
{
    // Qt's connection names are the process's: two buses need names of their own.
    return client + u'@' + m_address;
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

QStringList objectNumbers(QDBusConnection c)
{
    const QDBusMessage reply = call(c, QStringLiteral("/org/tqv318/Buslink/clsZelbusControl"),
                                    QStringLiteral("Introspect"), {},
                                    QStringLiteral("org.freedesktop.DBus.Introspectable"));
    QStringList names;
    QXmlStreamReader r(reply.arguments().value(0).toString());
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"node" && ++depth == 2)
            names << r.attributes().value(QLatin1String("name")).toString();
        if (r.isEndElement() && r.name() == u"node") --depth;
    }
    return names;
}

} // namespace dbusx
