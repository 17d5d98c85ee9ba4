#include "ObjectRouter.h"

#include "Server.h"
#include "TypeLibrary.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace buslinkd {

namespace {
const QString IntrospectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");

bool isIntrospect(const QDBusMessage &m)
{
    return (m.interface().isEmpty() || m.interface() == IntrospectableInterface) &&
           m.member() == u"Introspect" && m.signature().isEmpty();
}
} // namespace

ObjectRouter::ObjectRouter(Server *server) : m_server(server) {}

bool ObjectRouter::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage) return true;
    // The owner's Introspect of an object is answered from introspect() below.
    if (message.path() != ObjectsNode) return m_server->deliver(message, isIntrospect(message));
    if (!message.isReplyRequired()) return true;
    if (!isIntrospect(message)) {
        connection.send(message.createErrorReply(
            QDBusError::errorString(QDBusError::UnknownMethod),
            QStringLiteral("No such method '%1' at %2").arg(message.member(), ObjectsNode)));
        return true;
    }
    QString xml = QStringLiteral(
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n"
        "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
        "    <method name=\"Introspect\">\n"
        "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
        "    </method>\n"
        "  </interface>\n");
    for (const QString &node : m_server->nodesOf(message.service()))
        xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(node);
    xml += QStringLiteral("</node>\n");
    connection.send(message.createReply(xml));
    return true;
}

QString ObjectRouter::introspect(const QString &path) const
{
    return path == ObjectsNode ? QString() : controlInterface().xml;
}

} // namespace buslinkd
