#pragma once

// The probe the panel runs at every fifth time-out: is the instrument sitting in its flash
// loader? If so, the panel window makes way for the flash update terminal until it closes.

class QWidget;

namespace buslink {
class clsZelbusControl;
}

// Sends the loader's wake-up and reads its answer; true when it answered, the port then closed.
// Otherwise the port is left with the probe's settings: the caller configures the link again.
bool ProbeFlashLoader(buslink::clsZelbusControl &zelbus);

void CheckFlashLoader(buslink::clsZelbusControl &zelbus, QWidget &panel);
