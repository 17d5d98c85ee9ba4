#pragma once

#include "CommandLine.h"

namespace remotepanel {

// The panel session without a window, serving its other front ends until a signal ends it.
// Returns the program's exit status.
int runHeadless(const PanelOptions &options);

} // namespace remotepanel
