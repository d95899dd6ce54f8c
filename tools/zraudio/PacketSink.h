// A handler object for the module's signals: collects every packet's payload with its time of
// arrival, and may pass each packet on (loopback feeds playback from it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "ZRAudio/IZRAudio.h"

class PacketSink : public CZRObject {
public:
    using Clock = std::chrono::steady_clock;
    struct Arrival {
        Clock::time_point time;
        size_t offset; // where its payload starts in the stream (in Bytes() when kept)
        size_t length;
    };

    // Called on the module's thread for each packet, before it is recorded.
    std::function<void(CPacket *)> onPacket;
    // When false, payloads are not kept (only counted).
    bool keepBytes = true;
    // When false, the time of each arrival is not kept (only the last): for long runs.
    bool keepArrivals = true;
    // When set, packets of any other codec are ignored: one encoded before a codec change may
    // still arrive after it.
    int onlyCodec = -1;

    int OnFrame(CZRObject *pSender, uint32_t nEvent, void *pParam1, void *pParam2);

    // Waits until `count` packets in all have arrived or `timeout` passed; returns the count.
    size_t WaitFor(size_t count, Clock::duration timeout);

    std::vector<uint8_t> Bytes();
    // The payload bytes kept since the last call, handed over: a long run that writes them as
    // they come holds no more than a moment of sound.
    std::vector<uint8_t> TakeBytes();
    std::vector<Arrival> Arrivals();
    size_t Count();
    // Payload bytes of all packets so far, kept or not.
    size_t TotalLength();
    uint32_t LastLength();
    Clock::time_point LastArrival();

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<uint8_t> m_bytes;
    std::vector<Arrival> m_arrivals;
    size_t m_count = 0;
    size_t m_total = 0;
    uint32_t m_length = 0;
    Clock::time_point m_lastArrival{};
};
