#include "SleepTimer.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>

// Documented for Windows 10 1803 on; older headers lack the name.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

CZRSleepTimer::CZRSleepTimer()
{
    // A system without the high-resolution kind refuses the flag; a plain timer then.
    m_hTimer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    m_bPrecise = m_hTimer != nullptr;
    if (!m_hTimer)
        m_hTimer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

CZRSleepTimer::~CZRSleepTimer()
{
    if (m_hTimer)
        CloseHandle(m_hTimer);
}

void CZRSleepTimer::SleepUntil(std::chrono::steady_clock::time_point deadline)
{
    using Hundreds = std::chrono::duration<long long, std::ratio<1, 10000000>>;
    for (;;) {
        const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return;
        // A due time is relative when negative: measured on the system's interrupt time, which
        // a change of the wall clock does not move (an absolute one would be wall-clock time).
        LARGE_INTEGER due;
        due.QuadPart = -std::chrono::ceil<Hundreds>(deadline - now).count();
        if (m_hTimer && SetWaitableTimer(m_hTimer, &due, 0, nullptr, nullptr, FALSE))
            WaitForSingleObject(m_hTimer, INFINITE);
        else
            std::this_thread::sleep_until(deadline);
    }
}
#else
#include <errno.h>
#include <time.h>

// The C++ library's steady clock is CLOCK_MONOTONIC on Linux: its time points are that clock's
// readings.
CZRSleepTimer::CZRSleepTimer() : m_bPrecise(true), m_hTimer(nullptr) {}

CZRSleepTimer::~CZRSleepTimer() = default;

void CZRSleepTimer::SleepUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
    if (sinceEpoch.count() < 0)
        return;
    timespec at;
    at.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1000000000);
    at.tv_nsec = static_cast<long>(sinceEpoch.count() % 1000000000);
    // Absolute: a signal's interruption resumes toward the same deadline, and the time between
    // reading the clock and falling asleep is not added to the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}
#endif
