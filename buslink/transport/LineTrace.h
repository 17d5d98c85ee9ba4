#pragma once

// What crosses the line, both ways, as debug messages of "buslink.line": "> 04 30 31 05" for
// what was handed to the device, "< 06" for what was read from it, one message per write or
// read. Off unless asked for (QT_LOGGING_RULES="buslink.line.debug=true"); buslink-tool's
// --trace is built on it. The check is one flag when it is off.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBusLine)

namespace buslink::linetrace {

void log(char direction, const char *data, qsizetype size);

inline void sent(const char *data, qsizetype size)
{
    if (size > 0 && lcBusLine().isDebugEnabled()) log('>', data, size);
}

inline void received(const char *data, qsizetype size)
{
    if (size > 0 && lcBusLine().isDebugEnabled()) log('<', data, size);
}

} // namespace buslink::linetrace
