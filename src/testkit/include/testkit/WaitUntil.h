// Bounded polling for state that a thread under test changes without telling anyone (queued
// buffers, an opened device, a file that grows).
#pragma once

#include <chrono>
#include <thread>

namespace zrtest {

// Long enough for a loaded two-core machine under TSan; a passing test never waits this long.
constexpr std::chrono::seconds kWaitLimit{20};

// Polls `done` every `period` until it holds (true) or `limit` has passed (false). A longer
// period suits a costly `done`.
template <typename Done>
bool WaitUntil(Done &&done, std::chrono::microseconds period = std::chrono::microseconds(200),
               std::chrono::milliseconds limit = kWaitLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(period);
    }
    return true;
}

} // namespace zrtest
