#pragma once

// The library's clock for the server: the system's, except that an object's thread that is lent
// the connection's reading gives it back before a pause in which no events run, so that no
// other client's call waits for the pause.

namespace buslinkd {

// Puts the clock in for the whole process; call once, before any object exists.
void useReadingClock();

} // namespace buslinkd
