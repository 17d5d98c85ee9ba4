#pragma once

// The clsZelbusControl members as D-Bus sees them: one function per method, property get and
// property put, taking and giving values in the forms of WireValues.h for the types of the
// interface.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>

namespace buslink {
class clsZelbusControl;
}

namespace buslinkd {

struct InterfaceInfo;

struct ControlMembers
{
    using Method = std::function<QVariantList(buslink::clsZelbusControl &, const QVariantList &)>;
    using Getter = std::function<QVariant(buslink::clsZelbusControl &)>;
    using Setter = std::function<void(buslink::clsZelbusControl &, const QVariant &)>;

    QHash<QString, Method> methods;
    QHash<QString, Getter> getters;
    QHash<QString, Setter> setters;
};

const ControlMembers &controlMembers();

// Where the interface and the functions disagree: members without a function, functions without
// a member, a get or put that the property's access does not allow. `served` names the methods
// that the caller handles itself.
QStringList mismatches(const InterfaceInfo &interface, const ControlMembers &members,
                       const QStringList &served);

} // namespace buslinkd

