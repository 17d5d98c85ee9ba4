#pragma once

// One wait on the thread's events: until a condition holds, its time runs out or the object it
// serves is gone. Handlers run while it waits and may destroy that object; the wait notices and
// touches nothing of it. Every wait reads the clock in force, so a test clock runs them all.

#include "Clock.h"

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <functional>
#include <optional>

namespace buslink {

class Wait
{
public:
    enum class End { Met, TimedOut, Gone };

    // endsAt: the elapsed time from which the wait has run out; none, a wait without limit.
    // wake: a single-shot timer of the caller's for the blocking, or one of the wait's own.
    Wait(QObject *owner, std::optional<int64_t> endsAt, QTimer *wake = nullptr)
        : m_owner(owner), m_clock(clock()), m_limited(endsAt.has_value()),
          m_endsAt(endsAt.value_or(0)), m_wake(wake), m_start(m_clock.now())
    {
    }

    bool gone() const { return !m_owner; }
    // Reads the clock; elapsed() and expired() answer from this reading until the next.
    int32_t mark() { return m_elapsed = since(m_start, m_clock.now()); }
    int32_t elapsed() const { return m_elapsed; }
    bool expired() const { return m_limited && m_elapsed >= m_endsAt; }
    // How long the wait may still block from the last reading: -1 without a limit.
    int left(int atLeast = 0) const
    {
        if (!m_limited) return -1;
        return int(std::clamp<int64_t>(m_endsAt - m_elapsed, atLeast, INT_MAX));
    }

    // Runs events, blocking up to maxBlockMs (0: only what is pending); false when the owner
    // went meanwhile.
    bool runEvents(int maxBlockMs)
    {
        m_clock.runEvents(maxBlockMs, m_wake);
        return !gone();
    }
    // A pause in which no events run.
    void sleep(int32_t ms) { m_clock.sleep(ms); }

    // A pass in an event loop of the wait's own, for a wait that ends when the application quits:
    // QCoreApplication::exit ends every running event loop, which a pass of runEvents does not
    // hear. Runs events until stop(), maxBlockMs pass, the owner goes or the application quits;
    // false when it quits or the owner went. Real time: for waits on something else than a time-out.
    bool runLoop(int maxBlockMs)
    {
        QEventLoop loop;
        bool ended = false;
        const auto end = [&] {
            ended = true;
            loop.quit();
        };
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, end);
        if (m_owner) QObject::connect(m_owner, &QObject::destroyed, &loop, end);
        limit.start(std::max(maxBlockMs, 0));
        m_stop = end;
        loop.exec();
        m_stop = {};
        return ended && !gone();
    }
    // Ends the pass of runLoop that runs, from a handler; outside one it does nothing.
    void stop()
    {
        if (m_stop) m_stop();
    }

    // The first pass runs what is pending without blocking; later ones block until the next
    // event or the end of the time (never less than minBlockMs). After each pass, done(*this)
    // looks, with elapsed() and expired() read once for it; it says whether the wait is over
    // before the time is.
    template <typename Done> End until(Done done, int minBlockMs = 0)
    {
        for (bool first = true;; first = false) {
            int block = 0;
            if (!first) {
                mark();
                block = left(minBlockMs);
            }
            if (!runEvents(block)) return End::Gone;
            mark();
            if (done(*this)) return gone() ? End::Gone : End::Met;
            if (expired()) return End::TimedOut;
        }
    }

private:
    QPointer<QObject> m_owner;
    Clock &m_clock;
    bool m_limited;
    int64_t m_endsAt;
    QTimer *m_wake;
    int32_t m_start;
    int32_t m_elapsed = 0;
    std::function<void()> m_stop;
};

} // namespace buslink
