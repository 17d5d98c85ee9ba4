#pragma once

// Where bus objects get their serial port. Tests put a fake port in its place for what a
// pseudo-terminal cannot do; clients of the installed library never see this.

#include <buslink/SerialComm.h>
#include <functional>
#include <memory>

namespace buslink::serialcomm {

using Factory = std::function<std::unique_ptr<SerialComm>(const QString &name, QObject *host)>;

// Every serial port created from now on comes from factory; an empty one restores the real port.
BUSLINK_EXPORT void setFactory(Factory factory);

} // namespace buslink::serialcomm
