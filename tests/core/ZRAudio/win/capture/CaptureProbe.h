// What the capture tests observe: the packets that reach an attached handler, the debug lines
// written, and bounded waits for state that only the capture thread changes.
#pragma once

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ZRBase/Packet.h"
#include "ZRBase/ZRObject.h"
#include "ZRBase/ZRPrintf.h"
#include "ZRBase/ZRSignal.h"
#include "testkit/SeenPacket.h"
#include "testkit/WaitUntil.h"

namespace capture_test {

using zrtest::kWaitLimit;
using zrtest::SeenPacket;
using zrtest::WaitUntil;

class PacketSink : public CZRObject {
public:
    int OnFrame(CZRObject *pSender, uint32_t nEvent, void *pParam1, void *pParam2)
    {
        SeenPacket seen = SeenPacket::Of(pSender, nEvent, static_cast<const CPacket *>(pParam1), pParam2);
        std::unique_lock<std::mutex> lock(m_lock);
        m_packets.push_back(std::move(seen));
        m_cv.notify_all();
        // A test may hold the capture thread here, inside the commit, to line messages up
        // behind it.
        m_cv.wait(lock, [this] { return !m_bHold; });
        return 0;
    }

    static ZRSignalHandler Handler() { return ZR_HANDLER(&PacketSink::OnFrame); }

    bool WaitForCount(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cv.wait_for(lock, kWaitLimit, [&] { return m_packets.size() >= n; });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_packets.size();
    }
    std::vector<SeenPacket> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(m_packets, {});
    }
    void Hold(bool bHold)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bHold = bHold;
        m_cv.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<SeenPacket> m_packets;
    bool m_bHold = false;
};

// Collects the debug lines while it exists.
class PrintLines {
public:
    PrintLines() { ZRSetPrintSink(&PrintLines::Sink, this); }
    ~PrintLines() { ZRSetPrintSink(nullptr, nullptr); }
    PrintLines(const PrintLines &) = delete;
    PrintLines &operator=(const PrintLines &) = delete;

    bool WaitForCount(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cv.wait_for(lock, kWaitLimit, [&] { return m_lines.size() >= n; });
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }

private:
    static void Sink(const char *text, void *context)
    {
        auto *self = static_cast<PrintLines *>(context);
        std::lock_guard<std::mutex> lock(self->m_lock);
        self->m_lines.emplace_back(text);
        self->m_cv.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
};

} // namespace capture_test
