/*
 * Drives a link through opening, reinitialising and recovery by way of the device's own openLink
 * and closeLink, with Opened::Gone ending the work at once, since by then neither link nor owner
 * may be touched.
 */
#include "Transport.h"

#include "wait/Clock.h"

#include <QPointer>

namespace buslink {

namespace {
struct NoOwner final : Transport::Owner
{
};
} // namespace

bool Transport::open()
{
    NoOwner none;
    return openLink(none) == Opened::Yes;
}

Transport::Opened Transport::reinitialise(Owner &owner)
{
    if (!reopens() && owner.linkOpen(*this)) {
        owner.opened(true);
        return Opened::Yes;
    }
    return open(owner);
}

Transport::Opened Transport::recover(Owner &owner)
{
    return recover([this] { return this; }, this, owner);
}

Transport::Opened Transport::recover(const std::function<Transport *()> &inForce,
                                     QObject *lifetime, Owner &owner)
{
    const QPointer<QObject> alive(lifetime);
    const auto open = [&] {
        Transport *t = inForce();
        return t && owner.linkOpen(*t);
    };
    do {
        if (Transport *t = inForce(); t && !t->close(owner)) return Opened::Gone;
        if (Transport *t = inForce(); t && t->open(owner) == Opened::Gone) return Opened::Gone;
        clock().runEvents(0, nullptr);
        // Events may have destroyed the owner, so this comes before the loop condition calls it
        // again.
        if (!alive) return Opened::Gone;
    } while (!open() && !owner.givingUp());
    // An owner that gives up gets No even if the last pass opened the link.
    return owner.givingUp() ? Opened::No : Opened::Yes;
}

} // namespace buslink
