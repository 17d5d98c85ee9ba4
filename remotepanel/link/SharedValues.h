#pragma once

// The program's shared values: one instance, used by the panel, the setup dialog and the terminal.

#include "LinkSettings.h"

#include <cstdint>

struct SharedValues
{
    int16_t DeviceId = 1;
    int16_t PortNumber = 1;
    int16_t BaudIndex = 3;
    int16_t ParityIndex = 0;
    bool QuitRequested = false;
    bool FlashTerminalActive = false;

    LinkSettings link() const { return {PortNumber, DeviceId, BaudIndex, ParityIndex}; }
};

SharedValues &shared();
