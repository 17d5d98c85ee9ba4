#pragma once

// The instrument's keys as a front end names them, whatever it reads them from.

namespace remotepanel {

enum class PanelKey {
    Up,
    Down,
    Left,
    Right,
    Enter,
    Escape,
    Start,
    Reset,
    Service, // Shift+Ctrl+Up on the desktop, a key of its own elsewhere
};

// Who repeats a held key: the session (mouse buttons, a remote page send one press and one
// release) or the sender (a keyboard's own auto-repeat sends a press for every stroke).
enum class KeyRepeat { BySession, BySender };

} // namespace remotepanel
