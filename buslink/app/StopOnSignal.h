#pragma once

// Ctrl+C, SIGTERM and SIGHUP as a request to stop that a loop checks, so that it can close the
// port and end normally.

namespace tool {

void stopOnSignals();
bool stopRequested();

} // namespace tool
