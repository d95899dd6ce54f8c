// Waits that end at a deadline, not a timer tick after it.
//
// A sleep lasts at least what was asked and then up to one tick of the system's timer more:
// about 1 ms where the timer is fine (Linux; Windows while a run holds it at 1 ms), 15.6 ms on a
// Windows whose timer stays at its default. The pacer sleeps only while more than a margin that
// its sleeps' overshoot has shown remains, and yields the processor for the rest, so each wait
// ends within a fraction of a millisecond after its deadline, whatever the timer does. The
// price is that margin spent awake: a quarter of a millisecond per wait on a fine timer.
#pragma once

#include <chrono>

class CZRPacer {
public:
    using Clock = std::chrono::steady_clock;

    // The time source: the monotonic clock and the system's sleep and yield, or a test's own.
    struct Timer {
        Clock::time_point (*pfnNow)();
        // Sleeps at least the given time.
        void (*pfnSleep)(Clock::duration);
        void (*pfnYield)();
    };
    static const Timer kSystemTimer;

    explicit CZRPacer(const Timer &timer = kSystemTimer);

    Clock::time_point Now() const { return m_timer.pfnNow(); }
    // Returns once the timer's clock has reached `deadline`, at once if it has.
    void WaitUntil(Clock::time_point deadline);

private:
    Timer m_timer;
    // The part of a wait not slept, from the lateness of the latest sleeps (about 2.5 s of
    // waits).
    static constexpr int kLatenessKept = 64;
    Clock::duration m_margin;
    Clock::duration m_lateness[kLatenessKept];
    int m_nNextLateness;
};
