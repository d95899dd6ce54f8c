// A machine under load, made at will: the benchmarks that compare a quiet machine with a busy
// one run their busy side inside one of these.
#pragma once

#include <stdint.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zrbench {

// Keeps every core busy while it lives.
class CBusyCores {
public:
    explicit CBusyCores(bool bOn)
    {
        const unsigned nCores = bOn ? std::thread::hardware_concurrency() : 0;
        for (unsigned i = 0; i < nCores; ++i)
            m_threads.emplace_back([this] {
                volatile uint64_t n = 0;
                while (!m_bStop.load(std::memory_order_relaxed))
                    n = n + 1;
            });
    }
    ~CBusyCores()
    {
        m_bStop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }
    CBusyCores(const CBusyCores &) = delete;
    CBusyCores &operator=(const CBusyCores &) = delete;

private:
    std::atomic<bool> m_bStop{false};
    std::vector<std::thread> m_threads;
};

} // namespace zrbench
