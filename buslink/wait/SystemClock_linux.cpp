#include "Clock.h"
#include "EventPump.h"
#include "modProcessPriority.h"

#include <atomic>
#include <ctime>

namespace buslink {

namespace {
class SystemClock final : public Clock
{
public:
    int32_t now() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
        return static_cast<int32_t>(static_cast<uint32_t>(ms));
    }
    void runEvents(int maxBlockMs, QTimer *wake) override { EventPump::wait(maxBlockMs, wake); }
    void sleep(int32_t ms) override { modProcessPriority::DelayMs(ms); }
};

SystemClock systemClock;
// Read on every thread that has an object; a test sets it before its objects exist.
std::atomic<Clock *> current{&systemClock};
} // namespace

Clock &clock()
{
    return *current.load(std::memory_order_acquire);
}

void setClock(Clock *c)
{
    current.store(c ? c : &systemClock, std::memory_order_release);
}

} // namespace buslink
