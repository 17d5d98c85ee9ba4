/*
 * Puts together introspection XML from fixed pieces and the caller's names. The three functions
 * share the document type, the Introspectable interface and the child list, and differ in what
 * stands between them: an object has its own interface, Properties and Peer, a path only Peer, and
 * the objects' node neither. Nothing is parsed or checked, so what callers pass must already be
 * well-formed.
 */
#include "Introspection.h"

namespace buslinkd {

namespace {
// Kept apart from Dtd because nodeDocument puts a space between the two; this half ends its line,
// so the space begins the next one.
const QLatin1StringView Doctype(
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n");
const QLatin1StringView Dtd("\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n");

const QLatin1StringView Introspectable("  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
                                       "    <method name=\"Introspect\">\n"
                                       "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
                                       "    </method>\n"
                                       "  </interface>\n");
const QLatin1StringView Peer("  <interface name=\"org.freedesktop.DBus.Peer\">\n"
                             "    <method name=\"Ping\"/>\n"
                             "    <method name=\"GetMachineId\">\n"
                             "      <arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/>\n"
                             "    </method>\n"
                             "  </interface>\n");
// The annotations name the Qt types of earlier servers' documents; clients may compare them.
const QLatin1StringView Properties(
    "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "    <method name=\"Get\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"Set\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <method name=\"GetAll\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"values\" type=\"a{sv}\" direction=\"out\"/>\n"
    "      <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"QVariantMap\"/>\n"
    "    </method>\n"
    "    <signal name=\"PropertiesChanged\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"out\"/>\n"
    "      <arg name=\"changed_properties\" type=\"a{sv}\" direction=\"out\"/>\n"
    "      <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out1\" value=\"QVariantMap\"/>\n"
    "      <arg name=\"invalidated_properties\" type=\"as\" direction=\"out\"/>\n"
    "    </signal>\n"
    "  </interface>\n");

// Names enter the attribute unescaped, so each must be a valid D-Bus path element: letters, digits
// and underscores. An empty list adds nothing, and the order of the names is kept.
QString children(const QStringList &names)
{
    QString out;
    for (const QString &n : names)
        out += QStringLiteral("  <node name=\"%1\"/>\n").arg(n);
    return out;
}
} // namespace

// `interfaceXml` is inserted as it stands, directly inside the node, so it must be complete
// elements with their own indentation and final line break.
QString objectDocument(const QString &interfaceXml, const QStringList &names)
{
    return Doctype + Dtd + QLatin1StringView("<node>\n") + interfaceXml + Properties +
           Introspectable + Peer + children(names) + QLatin1StringView("</node>\n");
}

// Properties is left out, as such a path has no interface with properties.
QString pathDocument(const QStringList &names)
{
    return Doctype + Dtd + QLatin1StringView("<node>\n") + Introspectable + Peer +
           children(names) + QLatin1StringView("</node>\n");
}

// The space makes this text differ from the other two even where the XML means the same; keep it
// if clients compare documents.
QString nodeDocument(const QStringList &names)
{
    return Doctype + u' ' + Dtd + QLatin1StringView("<node>\n") + Introspectable +
           children(names) + QLatin1StringView("</node>\n");
}

} // namespace buslinkd
