#include "Pacer.h"

#include <algorithm>
#include <thread>

namespace {

// Where the timer is fine a sleep overshoots by well under this; a first wait on a coarse timer
// thus sleeps nearly all of its time and learns the timer from its own lateness.
constexpr std::chrono::microseconds kFirstMargin(1000);
// Beyond the worst lateness seen: a fine timer's sleeps vary by some tens of microseconds.
constexpr std::chrono::microseconds kMinMargin(250);
// Beyond a tick of the coarsest Windows timer (15.625 ms) a late wake-up is the scheduler's
// doing (a loaded machine), not the timer's: no reason to stay awake longer before every wait.
constexpr std::chrono::microseconds kMaxMargin(16250);
// A 1 ms timer period ends sleeps within about this: slept on straight, as a precise timer is.
constexpr std::chrono::microseconds kFineLateness(2000);

} // namespace

void CZRPacer::SystemTimer::YieldTurn()
{
    std::this_thread::yield();
}

CZRPacer::CZRPacer() : m_pTimer(&m_systemTimer), m_bScheduled(false), m_margin(kFirstMargin), m_lateness{}, m_nNextLateness(0) {}

void CZRPacer::UseTimer(Timer &timer)
{
    m_pTimer = &timer;
    m_margin = kFirstMargin;
    std::fill(m_lateness, m_lateness + kLatenessKept, Clock::duration::zero());
    m_nNextLateness = 0;
}

void CZRPacer::WaitNext(Clock::duration period)
{
    const Clock::time_point now = m_pTimer->Now();
    if (!m_bScheduled) {
        m_deadline = now;
        m_bScheduled = true;
    }
    m_deadline += period;
    if (now - m_deadline > kMaxLag) {
        m_deadline = now;
        return;
    }
    WaitUntil(m_deadline);
}

void CZRPacer::WaitUntil(Clock::time_point deadline)
{
    if (m_pTimer->Now() >= deadline)
        return;
    if (m_pTimer->Precise())
        m_pTimer->SleepUntil(deadline);
    else
        WaitOnCoarseTimer(deadline);
}

void CZRPacer::WaitOnCoarseTimer(Clock::time_point deadline)
{
    for (;;) {
        const Clock::time_point now = m_pTimer->Now();
        if (now >= deadline)
            return;
        if (deadline - now <= m_margin) {
            m_pTimer->YieldTurn();
            continue;
        }
        const Clock::time_point wake = deadline - m_margin;
        m_pTimer->SleepUntil(wake);
        const Clock::duration late = m_pTimer->Now() - wake;
        // The margin covers the latest sleeps' worst lateness: on a coarse timer that is close
        // to a tick (and a sleep ending late again raises it at once), on a fine one a fraction
        // of a millisecond. One late wake-up of a loaded machine passes out of it after
        // kLatenessKept sleeps instead of keeping the thread awake before every deadline.
        m_lateness[m_nNextLateness] = late;
        m_nNextLateness = (m_nNextLateness + 1) % kLatenessKept;
        const Clock::duration worst = *std::max_element(m_lateness, m_lateness + kLatenessKept);
        m_margin = worst <= kFineLateness ? Clock::duration::zero()
                                          : std::min<Clock::duration>(worst + kMinMargin, kMaxMargin);
    }
}
