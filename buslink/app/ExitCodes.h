#pragma once

// buslink-tool's exit status: one number per kind of failure, so that scripts can tell a silent
// instrument from a refusal and from a port that cannot be used.

#include <buslink/enums.h>

namespace tool {

enum ExitCode {
    ExitOk = 0,
    ExitFailed = 1,     // the exchange failed otherwise: bad check character, line event
    ExitUsage = 2,      // the command line is wrong
    ExitTimeout = 3,    // no reply in time
    ExitNak = 4,        // the instrument refused the block
    ExitPortFailed = 5, // the port or the network connection cannot be opened, or failed
};

inline ExitCode exitCodeFor(buslink::erTypes error)
{
    switch (error) {
    case buslink::er_NONE:
        return ExitOk;
    case buslink::er_TIMEOUT:
        return ExitTimeout;
    case buslink::er_ZELBUS_NAK:
        return ExitNak;
    case buslink::er_PORT_UNAVAILABLE:
    case buslink::er_PORT_NOT_OPEN:
    case buslink::er_PORT_FAULT:
        return ExitPortFailed;
    default:
        return ExitFailed;
    }
}

} // namespace tool
