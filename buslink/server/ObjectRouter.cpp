/*
 * Answers calls to the objects' node itself and passes calls below it to Server::deliver, whose
 * false result means that the owner is introspecting an object, so the interface document is sent
 * from here.
 */
#include "ObjectRouter.h"

#include "BusConnection.h"
#include "Introspection.h"
#include "Server.h"
#include "TypeLibrary.h"
#include "WireMessage.h"

namespace buslinkd {

namespace {
// A call that names no interface counts too, since D-Bus makes that header optional for method
// calls.
bool isIntrospect(DBusMessage *m)
{
    return (!dbus_message_get_interface(m) ||
            dbus_message_has_interface(m, DBUS_INTERFACE_INTROSPECTABLE)) &&
           dbus_message_has_member(m, "Introspect") && dbus_message_has_signature(m, "");
}
} // namespace

ObjectRouter::ObjectRouter(Server *server) : m_server(server) {}

void ObjectRouter::route(const Message &message, const QString &path)
{
    DBusMessage *m = message.get();
    BusConnection &connection = m_server->connection();
    if (path != ObjectsNode) {
        // The owner's Introspect of an object is answered here; all else goes to the object.
        if (m_server->deliver(message, path, isIntrospect(m)) || !wire::wantsReply(m)) return;
        connection.send(wire::reply(m, {objectDocument(controlInterface().xml)}));
        return;
    }
    // A call that expects no reply gets nothing at the node, not even an error.
    if (!wire::wantsReply(m)) return;
    if (!isIntrospect(m)) {
        connection.send(wire::errorReply(
            m, errors::UnknownMethod,
            QStringLiteral("No such method '%1' at %2").arg(wire::member(m), ObjectsNode)));
        return;
    }
    connection.send(wire::reply(m, {nodeDocument(m_server->nodesOf(wire::sender(m)))}));
}

} // namespace buslinkd
