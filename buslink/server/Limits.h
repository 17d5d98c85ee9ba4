#pragma once

// How many objects the server can carry. Each object is a thread with an event loop of its own
// and holds a few descriptors (the loop's wake-up, a serial port or socket, a lock); running out
// of either aborts the whole process, so the caps stay well below what the process may have.

namespace buslinkd {

struct ObjectCaps
{
    int overall = 0; // objects of all clients together, departed ones until their threads end
    int perUser = 0; // the same for the clients of one user
};

// Raises the soft descriptor limit to the hard one; call once at start, before any thread.
void raiseDescriptorLimit();

// The caps that the process's present limits allow.
ObjectCaps objectCaps();

} // namespace buslinkd
