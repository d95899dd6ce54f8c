// Real-time pacing of the virtual devices: a thread that lets the clock run with the wall
// clock, so buffers complete at the rate of the format, as on a sound card.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zrwave {

class CVirtualPacer {
public:
    static CVirtualPacer &Instance();

    // Both return once the thread runs or has ended. Not to be called with the wave's lock held.
    void Start();
    void Stop();

private:
    CVirtualPacer() = default;
    void Run();

    std::mutex m_mutexControl; // serialises Start and Stop
    std::thread m_thread;      // under m_mutexControl
    std::mutex m_mutex;
    std::condition_variable m_cvStop;
    bool m_bStop = false;      // under m_mutex
};

} // namespace zrwave
