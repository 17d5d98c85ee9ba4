#pragma once

// The session on an MQTT broker (docs/mqtt.md): its status, link state, display and operator
// as retained topics under tqv318/v1/<host>/COM<n>/, and control, key and exchange requests
// answered MQTT 5 style on the caller's response topic.

#include "MqttOptions.h"

#include <QObject>
#include <memory>

namespace remotepanel {
class PanelSession;
}

namespace remotepanel::mqtt {

// Attaches nothing: the caller decides whether the front end keeps the session alive
// (session.attach(frontEnd.get())). Call it on the session's thread; the object lives there and
// must be destroyed there. It connects by itself, and on its destruction or the session's end
// publishes "offline" and disconnects. nullptr, after saying why on standard error, when the
// options cannot be used (a refused password file, say).
std::unique_ptr<QObject> startMqttFrontEnd(PanelSession &session, const MqttOptions &options);

} // namespace remotepanel::mqtt
