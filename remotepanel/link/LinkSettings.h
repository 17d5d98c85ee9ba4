#pragma once

// One session's link: the port and how its line is set, as a value. A service runs several
// sessions, each with its own; the desktop program keeps its one in the shared values, where the
// setup dialog and the flash terminal change it.

#include <cstdint>

struct LinkSettings
{
    int16_t port = 1;       // COMn of the serial device map
    int16_t deviceId = 1;   // the instrument's ID ("ID")
    int16_t baudIndex = 3;  // into LinkConfig::baudList(): 9600
    int16_t parityIndex = 0; // into LinkConfig::dataParityList(): 8,None

    friend bool operator==(const LinkSettings &, const LinkSettings &) = default;
};
