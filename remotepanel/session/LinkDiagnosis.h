#pragma once

// Puts a name to a link that fails: which port, which device, why, and what to do about it, in the
// sentences the setup dialog and the serial device map use. Looks things up; opens nothing.

#include "PanelLink.h"

namespace remotepanel::LinkDiagnosis {

LinkStatus online(int port);
LinkStatus silent(int port);
// The port failed or would not open; `detail` is the bus object's own description of it, used
// when nothing on the system side explains it. `wasOpen`: the port was open when it failed.
LinkStatus portFailure(int port, bool wasOpen, const QString &detail);

// One line on standard error for a change of state worth telling.
void log(const LinkStatus &previous, const LinkStatus &now);

} // namespace remotepanel::LinkDiagnosis
