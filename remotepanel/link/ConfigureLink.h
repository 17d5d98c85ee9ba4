#pragma once

// Turns link settings into the bus object's properties and opens the port.

#include "LinkSettings.h"

#include <QStringList>

namespace buslink {
class clsZelbusControl;
}

namespace LinkConfig {

// The setup dialog's lists, in the order of BaudIndex and ParityIndex.
QStringList baudList();
QStringList dataParityList();

} // namespace LinkConfig

// The shared values' settings.
void ConfigureLink(buslink::clsZelbusControl &zelbus);
void ConfigureLink(buslink::clsZelbusControl &zelbus, const LinkSettings &settings);
