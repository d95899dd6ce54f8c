// The base library's print sink, collected: every line that the module, the platform layer
// and the base library write while one of these exists, for a test to read what they said.
// One at a time: each replaces the sink, and puts the default back when it goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ZRBase/ZRPrintf.h"
#include "testkit/WaitUntil.h"

namespace zrtest {

class CPrintLines {
public:
    CPrintLines() { ZRSetPrintSink(&CPrintLines::Sink, this); }
    ~CPrintLines() { ZRSetPrintSink(nullptr, nullptr); }
    CPrintLines(const CPrintLines &) = delete;
    CPrintLines &operator=(const CPrintLines &) = delete;

    // Each line as written, newline included.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // Takes the lines written so far: the next call returns only what comes after.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_lines, {});
    }
    // Waits until `n` lines have been written (and not taken), for lines that another thread
    // writes; false if `limit` passed first.
    bool WaitForCount(size_t n, std::chrono::milliseconds limit = kWaitLimit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_lines.size() >= n; });
    }
    // All of them, one after the other.
    std::string All()
    {
        std::string text;
        for (const std::string &line : Lines())
            text += line;
        return text;
    }
    // Whether a line holds `text`.
    bool Has(const std::string &text)
    {
        for (const std::string &line : Lines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    static void Sink(const char *text, void *context)
    {
        auto *self = static_cast<CPrintLines *>(context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_lines.emplace_back(text);
        self->m_cv.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
};

} // namespace zrtest
