#pragma once

// A clock for tests, put in for every bus object of the process while it lives. Its time is the
// system's plus what it has skipped: pauses (the object's fixed delays) take none, and with
// skipWaits a wait's time runs out as soon as it has run what is pending, so a time-out with
// nothing on the line costs nothing. Waits that something is to end keep running on real time.

#include "wait/Clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

namespace testsupport {

class TestClock final : public buslink::Clock
{
public:
    TestClock() { buslink::setClock(this); }
    ~TestClock() override { buslink::setClock(nullptr); }
    TestClock(const TestClock &) = delete;
    TestClock &operator=(const TestClock &) = delete;

    std::atomic<bool> skipPauses{true};
    std::atomic<bool> skipWaits{false};

    int32_t now() override
    {
        using namespace std::chrono;
        const auto real = duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
        return int32_t(uint32_t(uint64_t(real.count()) + m_skipped.load()));
    }
    void runEvents(int maxBlockMs, QTimer *) override
    {
        if (maxBlockMs == 0 || (maxBlockMs > 0 && skipWaits)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (maxBlockMs > 0) m_skipped += uint64_t(maxBlockMs);
            return;
        }
        // Any event, or a timer at the wait's end, wakes it, as on the system clock.
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        if (maxBlockMs > 0) wake.start(maxBlockMs);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    void sleep(int32_t ms) override
    {
        if (ms <= 0) return;
        if (skipPauses)
            m_skipped += uint64_t(ms);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

private:
    std::atomic<uint64_t> m_skipped{0};
};

// Pauses take their time while it lives (declared after the object, it ends before its close).
class RealPauses
{
public:
    explicit RealPauses(TestClock &clock) : m_clock(clock) { m_clock.skipPauses = false; }
    ~RealPauses() { m_clock.skipPauses = true; }
    RealPauses(const RealPauses &) = delete;
    RealPauses &operator=(const RealPauses &) = delete;

private:
    TestClock &m_clock;
};

} // namespace testsupport
