#pragma once

// Waits that let the thread's events run: serial receive events, timers, socket reads and client
// calls. A wait blocks in the event dispatcher until the next event or its deadline instead of
// spinning, so a read that never gets its reply costs next to no CPU. Nothing here belongs to a
// bus object, so a handler may destroy the object while a wait blocks.

class QTimer;

namespace buslink::EventPump {

// Runs every pending event once, without blocking.
void processPending();

// Runs pending events; when none is pending, blocks until one arrives or maxBlockMs pass
// (maxBlockMs < 0: no limit). maxBlockMs 0 does not block. A caller that waits often may lend a
// single-shot timer of its own for the wake-up; nested waits may share it, since every wait arms
// it afresh before it blocks.
void wait(int maxBlockMs, QTimer *wake = nullptr);

} // namespace buslink::EventPump
