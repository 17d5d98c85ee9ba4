#pragma once

// The trace of what crosses the line, taken from the library's "buslink.line" messages: every
// write and every read of the transport, whether or not the exchange succeeds.

namespace tool {

// From now on, every character written to or read from the line is printed on standard error
// as a trace line, with the time of day when timestamps is set. Other messages go where they
// went before.
void traceTheLine(bool timestamps);

} // namespace tool
