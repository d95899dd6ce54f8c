#include "Pacer.h"

#include <algorithm>
#include <thread>

namespace {

// Where the timer is fine a sleep overshoots by well under this; a first wait thus sleeps
// nearly all of its time and learns a coarser timer from its own lateness.
constexpr std::chrono::microseconds kFirstMargin(1500);
// Beyond a tick of the coarsest Windows timer (15.625 ms) a late wake-up is the scheduler's
// doing (a loaded machine), not the timer's: no reason to stay awake longer before every wait.
constexpr std::chrono::milliseconds kMaxMargin(16);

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

CZRPacer::CZRPacer(const Timer &timer) : m_timer(timer), m_margin(kFirstMargin) {}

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
        // A sleep ends anywhere up to a tick late; twice one lateness covers the tick in one
        // step, instead of a run of late waits while the margin creeps up to it.
        if (late > m_margin)
            m_margin = std::min<Clock::duration>(2 * late, kMaxMargin);
    }
}
