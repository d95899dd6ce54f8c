// What the capture tests observe: the packets that reach an attached handler, the debug lines
// written (the test kit's CPrintLines), and bounded waits for state that only the capture
// thread changes.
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
#include "ZRBase/ZRSignal.h"
#include "testkit/PrintLines.h"
#include "testkit/SeenPacket.h"
#include "testkit/WaitUntil.h"

namespace capture_test {

using zrtest::CPrintLines;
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

} // namespace capture_test
