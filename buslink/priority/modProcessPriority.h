#pragma once

// Process priority classes as the rest of the system names them, on top of the scheduler's nice
// values, and the pause that fixed waits use.

#include <cstdint>

namespace modProcessPriority {

constexpr int32_t IDLE_PRIORITY_CLASS = 0x40;
constexpr int32_t BELOW_NORMAL_PRIORITY_CLASS = 0x4000;
constexpr int32_t NORMAL_PRIORITY_CLASS = 0x20;
constexpr int32_t ABOVE_NORMAL_PRIORITY_CLASS = 0x8000;
constexpr int32_t HIGH_PRIORITY_CLASS = 0x80;
constexpr int32_t REALTIME_PRIORITY_CLASS = 0x100;

// The nice value a class maps to, and the class a nice value belongs to.
int niceForClass(int32_t priorityClass);
int32_t classForNice(int nice);

// Sets the priority class of process ProcessId (0: the calling process; WindowHandle names a window
// of this program, so it also means the calling process) and returns the class read back
// afterwards, or 0 when the process cannot be read at all. A process that may not raise its
// priority keeps, and reports, the class it has.
int32_t SetProcessPriority(int32_t ProcessId, int32_t WindowHandle, int32_t PriorityClass);

// Suspends the calling thread; no events are processed.
void DelayMs(const int32_t &Milliseconds);

} // namespace modProcessPriority
