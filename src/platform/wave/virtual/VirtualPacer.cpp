#include "VirtualPacer.h"

#include <chrono>

#include "VirtualWave.h"

namespace zrwave {

namespace {
// The pacer's tick. The module's threads look for messages every 10 ms, so a buffer (60 ms)
// completing up to 10 ms late behaves no differently for them; a finer tick would only wake
// the machine more often.
constexpr std::chrono::milliseconds kTick{10};
} // namespace

CVirtualPacer &CVirtualPacer::Instance()
{
    static CVirtualPacer *s_pInstance = new CVirtualPacer();
    return *s_pInstance;
}

void CVirtualPacer::Start()
{
    std::lock_guard<std::mutex> control(m_mutexControl);
    if (m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = false;
    }
    m_thread = std::thread(&CVirtualPacer::Run, this);
}

void CVirtualPacer::Stop()
{
    std::lock_guard<std::mutex> control(m_mutexControl);
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cvStop.notify_all();
    m_thread.join();
}

void CVirtualPacer::Run()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    uint64_t nPassed = 0; // bytes of time given to the devices since the start
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_cvStop.wait_for(lock, kTick, [&] { return m_bStop; })) {
        lock.unlock();
        // Counted from the start rather than tick by tick, so late wake-ups lose no time.
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        const uint64_t nDue = static_cast<uint64_t>(elapsed.count()) * kVirtualBytesPerMs / 1000;
        {
            CVirtualWave &wave = CVirtualWave::Instance();
            std::lock_guard<std::mutex> waveLock(wave.Mutex());
            wave.PassLocked(nDue - nPassed);
        }
        nPassed = nDue;
        lock.lock();
    }
}

} // namespace zrwave
