#pragma once

// The probe the panel runs at every fifth time-out: is the instrument sitting in its flash
// loader? What follows when it is (the flash update terminal) is the program's decision.

namespace buslink {
class clsZelbusControl;
}

// Sends the loader's wake-up and reads its answer; true when it answered, the port then closed.
// Otherwise the port is left with the probe's settings: the caller configures the link again.
bool ProbeFlashLoader(buslink::clsZelbusControl &zelbus);
