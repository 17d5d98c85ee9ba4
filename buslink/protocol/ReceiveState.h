#pragma once

// What the receive engine keeps between reads, one per bus object: the ring the link's input is
// taken into, the wake-up of its waits, and what earlier reads leave for later ones. Each wait
// keeps its own limit, count and frame on its stack, so a wait that starts inside another one (an
// acknowledgement read run by a deferred start) leaves the outer one intact.

#include "RxRing.h"

#include <QByteArray>
#include <QTimer>
#include <cstdint>
#include <optional>

namespace buslink {

struct ReceiveState
{
    ReceiveState()
    {
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
    }

    RxRing ring;
    QTimer wake; // wakes a receive wait at its deadline; nested waits share it
    int repliesOwed = 0; // enquiries sent whose reply has not been read yet
    // Every block sent has had its whole answer read and nothing came after it, so the device
    // holds no late reply. Set only where a read ends leaving nothing unread; whatever is sent,
    // opened or dropped clears it.
    bool answersSettled = false;
    int32_t frameTime = 0; // duration of the last wait that completed a frame
    QByteArray lastGoodFrame;
    // After a Zelbus read that timed out, the clock reading until which its reply may still
    // arrive: the line time of the longest reply at the line's speed, plus 20 ms.
    std::optional<int32_t> lateReplyUntil;
};

} // namespace buslink
