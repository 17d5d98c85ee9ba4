#pragma once

// The probe the panel runs at every fifth time-out: is the instrument sitting in its flash
// loader? If so, the panel window makes way for the flash update terminal until it closes.

class QWidget;

namespace buslink {
class clsZelbusControl;
}

void CheckFlashLoader(buslink::clsZelbusControl &zelbus, QWidget &panel);
