/*
 * Collects audio packets as the module signals them, while another thread waits for them or reads
 * what has come so far. OnFrame filters a packet, passes it on, then records it under m_lock; the
 * readers take the same lock and hand back values, not references into growing buffers.
 */
#include "PacketSink.h"

int PacketSink::OnFrame(CZRObject *, uint32_t nEvent, void *pParam1, void *)
{
    if (nEvent != EVENT_AUDIO_FRAME || !pParam1)
        return 0;
    auto *packet = static_cast<CPacket *>(pParam1);
    if (onlyCodec >= 0 && packet->FrameGetCodec() != onlyCodec)
        return 0;
    // Runs before the lock is taken, so the callback may call this object's readers without
    // deadlock.
    if (onPacket)
        onPacket(packet);
    std::lock_guard<std::mutex> guard(m_lock);
    size_t length = packet->FrameGetLength();
    m_lastArrival = Clock::now();
    // m_total does not count this packet yet, so it is the packet's offset: payloads of 480 bytes
    // get 0, 480, 960.
    if (keepArrivals)
        m_arrivals.push_back({m_lastArrival, m_total, length});
    m_total += length;
    if (keepBytes)
        m_bytes.insert(m_bytes.end(), packet->FrameGetData(), packet->FrameGetData() + length);
    m_length = static_cast<uint32_t>(length);
    ++m_count;
    m_arrived.notify_all();
    return 0;
}

size_t PacketSink::WaitFor(size_t count, Clock::duration timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_arrived.wait_for(lock, timeout, [&] { return m_count >= count; });
    return m_count;
}

std::vector<uint8_t> PacketSink::Bytes()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bytes;
}

std::vector<uint8_t> PacketSink::TakeBytes()
{
    std::vector<uint8_t> taken;
    std::lock_guard<std::mutex> guard(m_lock);
    // m_total stays as it is, so later offsets still count from the stream's start.
    taken.swap(m_bytes);
    return taken;
}

PacketSink::Clock::time_point PacketSink::LastArrival()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastArrival;
}

std::vector<PacketSink::Arrival> PacketSink::Arrivals()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_arrivals;
}

size_t PacketSink::Count()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_count;
}

size_t PacketSink::TotalLength()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_total;
}

uint32_t PacketSink::LastLength()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_length;
}
