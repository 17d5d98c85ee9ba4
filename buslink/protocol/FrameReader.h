#pragma once

// One pass of a receive wait over the ring: takes a complete frame when the ring holds one. The
// wait that owns the reader pumps events and moves bytes into the ring between passes; the pass
// itself is pure and runs in time proportional to the unread characters.

#include "RxRing.h"

#include <QByteArray>
#include <buslink/enums.h>
#include <cstdint>

namespace buslink {

class FrameReader
{
public:
    // count > 0: the frame is exactly count characters, whatever they are. count 0: the frame
    // runs up to the termination; under Zelbus the termination is ETX and the check character
    // after it closes the frame.
    FrameReader(int count, QByteArray termination, bool zelbus)
        : m_count(count), m_term(std::move(termination)), m_zelbus(zelbus)
    {
    }

    struct Outcome
    {
        bool complete = false;
        erTypes error = er_NONE; // er_ZELBUS_BAD_CC or er_TIMEOUT from the check of a Zelbus frame
        QByteArray frame;        // empty unless error is er_NONE
        int32_t frameTime = 0;   // elapsed at the pass that found the frame's end
    };

    // elapsed: time since the wait began, at the start of this pass. timedOut: the wait's limit has
    // passed; a termination scan then only finishes a Zelbus frame whose ETX was already seen.
    Outcome pass(RxRing &ring, int32_t elapsed, bool timedOut);

    bool awaitingCheck() const { return m_awaitingCheck; }

private:
    // Position after the frame's last character, or 0 when the ring holds no complete frame yet.
    int frameEnd(const RxRing &ring) const;

    int m_count;
    QByteArray m_term;
    bool m_zelbus;
    bool m_awaitingCheck = false;
    int32_t m_etxTime = 0;
};

} // namespace buslink
