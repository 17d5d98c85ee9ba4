/*
 * Wraps the clock already installed and changes only sleep: the thread's current bus object, if
 * there is one, blocks reading for the length of the pause.
 */
#include "ReadingClock.h"

#include "BusObject.h"

#include <wait/Clock.h>

namespace buslinkd {

namespace {
class ReadingClock final : public buslink::Clock
{
public:
    explicit ReadingClock(buslink::Clock &inner) : m_inner(inner) {}
    int32_t now() override { return m_inner.now(); }
    void runEvents(int maxBlockMs, QTimer *wake) override { m_inner.runEvents(maxBlockMs, wake); }
    void sleep(int32_t ms) override
    {
        BusObject *object = BusObject::current();
        if (object) object->blockReading();
        m_inner.sleep(ms);
        if (object) object->unblockReading();
    }

private:
    buslink::Clock &m_inner;
};
} // namespace

void useReadingClock()
{
    // The inner clock is fetched before setClock replaces it; fetched afterwards, the wrapper
    // would end up calling itself.
    static ReadingClock clock(buslink::clock());
    buslink::setClock(&clock);
}

} // namespace buslinkd
