// A sleep to a deadline of the monotonic clock, as precise as the system offers.
//
// Linux sleeps to the deadline itself (clock_nanosleep with TIMER_ABSTIME on CLOCK_MONOTONIC):
// one wake, within tens of microseconds of it on an idle machine. Windows waits on a
// high-resolution waitable timer where the system has one (Windows 10 1803 on); elsewhere on a
// plain one, which ends on a tick of the system timer: 1 ms apart while a thread's run holds
// the fine period, 15.625 ms at the default. Precise() tells the two kinds apart.
#pragma once

#include <chrono>

class CZRSleepTimer {
public:
    CZRSleepTimer();
    ~CZRSleepTimer();
    CZRSleepTimer(const CZRSleepTimer &) = delete;
    CZRSleepTimer &operator=(const CZRSleepTimer &) = delete;

    // Whether a sleep ends at its deadline (late only by the scheduler's delay), not on a tick
    // of the system timer after it.
    bool Precise() const { return m_bPrecise; }
    // Returns once the monotonic clock has reached `deadline`, at once if it has.
    void SleepUntil(std::chrono::steady_clock::time_point deadline);

private:
    bool m_bPrecise;
    // Windows: the waitable timer, or null where none could be made (sleeps then go through the
    // C++ library's); unused elsewhere.
    void *m_hTimer;
};
