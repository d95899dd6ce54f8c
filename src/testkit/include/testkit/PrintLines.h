// The base library's print sink, collected: every line that the module, the platform layer
// and the base library write while one of these exists, for a test to read what they said.
// One at a time: each replaces the sink, and puts the default back when it goes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ZRBase/ZRPrintf.h"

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
    }

    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace zrtest
