// A manual-reset event for tests that hand control between threads without sleeping. Built on
// a mutex and a condition variable, and tests use it (or a mutex and condition variable of
// their own) in place of std::binary_semaphore, std::counting_semaphore, std::latch and
// std::atomic::wait:
// - ThreadSanitizer cannot see their futex waits, so it reports races they in fact order;
// - in the Windows build (GCC 12, mingw-w64, no futex) their fallback loses wake-ups under
//   wine: a waiter sleeps on after the release, and a hand-off loop there misses a few in a
//   thousand. A test holding a player's thread in such a wait hung until its timeout.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class CTestEvent {
public:
    void Set()
    {
        std::lock_guard<std::mutex> held(m_lock);
        m_bSet = true;
        m_cv.notify_all();
    }

    void Reset()
    {
        std::lock_guard<std::mutex> held(m_lock);
        m_bSet = false;
    }

    bool IsSet()
    {
        std::lock_guard<std::mutex> held(m_lock);
        return m_bSet;
    }

    // Waits until set. The limit only keeps a broken test from hanging the suite: a correct run
    // never comes near it, however loaded the machine.
    bool Wait(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> held(m_lock);
        return m_cv.wait_for(held, limit, [this] { return m_bSet; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_bSet = false;
};
