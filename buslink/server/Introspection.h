#pragma once

// The introspection documents the server answers with: an exported object's interface from the
// type library followed by the standard interfaces, or a node that only lists its children.

#include <QString>
#include <QStringList>

namespace buslinkd {

// An object with `interfaceXml` (an <interface> element as the type library has it).
QString objectDocument(const QString &interfaceXml, const QStringList &children = {});
// A path on the way to the objects, with the standard interfaces and its children only.
QString pathDocument(const QStringList &children);
// The objects' node: the caller's own objects and nothing else.
QString nodeDocument(const QStringList &children);

} // namespace buslinkd
