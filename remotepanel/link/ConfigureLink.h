#pragma once

// Turns the shared link settings into the bus object's properties and opens the port.

#include <QStringList>

namespace buslink {
class clsZelbusControl;
}

namespace LinkConfig {

// The setup dialog's lists, in the order of BaudIndex and ParityIndex.
QStringList baudList();
QStringList dataParityList();

} // namespace LinkConfig

void ConfigureLink(buslink::clsZelbusControl &zelbus);
