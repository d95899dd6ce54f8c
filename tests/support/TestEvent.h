// A manual-reset event for tests that hand control between threads without sleeping. Built on
// a mutex and a condition variable (not std::latch or std::semaphore, whose futex waits
// ThreadSanitizer cannot see).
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
