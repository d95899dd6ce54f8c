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
#include "support/WaitUntil.h"

namespace capture_test {

using zrtest::kWaitLimit;
using zrtest::WaitUntil;

// One packet as the handler saw it, copied inside the handler (the packet goes back to its
// pool as soon as the commit returns).
struct SeenPacket {
    CZRObject *pSender;
    uint32_t nEvent;
    void *pParam2;
    uint8_t nType;
    uint8_t nCodec;
    uint16_t nFreq;
    uint8_t nChannels;
    uint32_t nLength;
    uint32_t nPacketSize;
    uint64_t nTimeUs;
    std::vector<uint8_t> payload;
};

class PacketSink : public CZRObject {
public:
    int OnFrame(CZRObject *pSender, uint32_t nEvent, void *pParam1, void *pParam2)
    {
        const CPacket *pPacket = static_cast<const CPacket *>(pParam1);
        SeenPacket seen{pSender, nEvent, pParam2, pPacket->FrameGetType(), pPacket->FrameGetCodec(),
                        pPacket->FrameGetFreq(), pPacket->FrameGetChannum(), pPacket->FrameGetLength(),
                        pPacket->nPacketSize, pPacket->FrameGetTime(),
                        std::vector<uint8_t>(pPacket->FrameGetData(),
                                             pPacket->FrameGetData() + pPacket->FrameGetLength())};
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
