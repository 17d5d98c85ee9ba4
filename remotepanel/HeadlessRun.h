#pragma once

#include "CommandLine.h"
#include "SessionHost.h"

namespace remotepanel {

// The panel session without a window, serving its other front ends until a signal ends it.
// Returns the program's exit status.
int runHeadless(const PanelOptions &options);

// The front ends each session of a service gets, from the command line: the broker's, with
// the topics of the session's own port.
SessionHost::FrontEndFactory serviceFrontEnds(const PanelOptions &options);

// A service: a session per port of options.ports, each on a thread of its own with the front
// ends of the factory, until a signal ends them all or the last one has ended. The link
// settings other than the port are the stored ones. Returns the program's exit status.
int runService(const PanelOptions &options, SessionHost::FrontEndFactory frontEnds);

} // namespace remotepanel
