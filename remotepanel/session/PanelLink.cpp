/*
 * Maps each link state to a fixed, untranslated word through a single switch, so the result does
 * not vary with the user's language.
 */
#include "PanelLink.h"

namespace remotepanel {

QString linkStateName(LinkState state)
{
    switch (state) {
    case LinkState::Starting:
        return QStringLiteral("starting");
    case LinkState::Online:
        return QStringLiteral("online");
    case LinkState::NoAnswer:
        return QStringLiteral("no-answer");
    case LinkState::PortMissing:
        return QStringLiteral("port-missing");
    case LinkState::NotSerial:
        return QStringLiteral("not-serial");
    case LinkState::PortDenied:
        return QStringLiteral("port-denied");
    case LinkState::PortInUse:
        return QStringLiteral("port-in-use");
    case LinkState::PortFailed:
        return QStringLiteral("port-failed");
    case LinkState::FlashLoader:
        return QStringLiteral("flash-loader");
    case LinkState::Ended:
        return QStringLiteral("ended");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; the caller then
    // gets a null string.
    return QString();
}

} // namespace remotepanel
