#include "Pacer.h"

#include <algorithm>
#include <thread>

namespace {

// Where the timer is fine a sleep overshoots by well under this; a first wait thus sleeps
// nearly all of its time and learns a coarser timer from its own lateness.
constexpr std::chrono::microseconds kFirstMargin(1000);
// Beyond the worst lateness seen: a fine timer's sleeps vary by some tens of microseconds.
constexpr std::chrono::microseconds kMinMargin(250);
// Beyond a tick of the coarsest Windows timer (15.625 ms) a late wake-up is the scheduler's
// doing (a loaded machine), not the timer's: no reason to stay awake longer before every wait.
constexpr std::chrono::microseconds kMaxMargin(16250);

CZRPacer::Clock::time_point SystemNow()
{
    return CZRPacer::Clock::now();
}

void SystemSleep(CZRPacer::Clock::duration duration)
{
    std::this_thread::sleep_for(duration);
}

void SystemYield()
{
    std::this_thread::yield();
}

} // namespace

const CZRPacer::Timer CZRPacer::kSystemTimer = {&SystemNow, &SystemSleep, &SystemYield};

CZRPacer::CZRPacer(const Timer &timer) : m_timer(timer), m_margin(kFirstMargin), m_lateness{}, m_nNextLateness(0) {}

void CZRPacer::WaitUntil(Clock::time_point deadline)
{
    for (;;) {
        const Clock::time_point now = m_timer.pfnNow();
        if (now >= deadline)
            return;
        const Clock::duration remaining = deadline - now;
        if (remaining <= m_margin) {
            m_timer.pfnYield();
            continue;
        }
        const Clock::duration asked = remaining - m_margin;
        m_timer.pfnSleep(asked);
        const Clock::duration late = m_timer.pfnNow() - (now + asked);
        // The margin covers the latest sleeps' worst lateness: on a coarse timer that is close
        // to a tick (and a sleep ending late again raises it at once), on a fine one a fraction
        // of a millisecond. One late wake-up of a loaded machine passes out of it after
        // kLatenessKept sleeps instead of keeping the thread awake before every deadline.
        m_lateness[m_nNextLateness] = late;
        m_nNextLateness = (m_nNextLateness + 1) % kLatenessKept;
        const Clock::duration worst = *std::max_element(m_lateness, m_lateness + kLatenessKept);
        m_margin = std::min<Clock::duration>(worst + kMinMargin, kMaxMargin);
    }
}
