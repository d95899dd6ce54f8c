#include "ZRBase/Packet.h"

#include <chrono>

#include "PacketPool.h"

namespace {

// Largest payload a packet may have: far above any media frame (an uncompressed 8K picture is
// about 100 MB), so that a size computed from garbage is refused instead of reserving
// gigabytes.
constexpr uint32_t kMaxPayload = 256u << 20;

} // namespace

CPacket *CPacket::Acquire(uint32_t nSize, uint32_t /*nFlags*/)
{
    if (nSize > kMaxPayload)
        return nullptr;
    CPacket *pPacket = CPacketPool::Instance().Take(nSize);
    if (!pPacket)
        return nullptr;
    pPacket->FrameInit();
    pPacket->m_nRef.store(1, std::memory_order_relaxed);
    return pPacket;
}

int CPacket::AddRef() { return m_nRef.fetch_add(1, std::memory_order_relaxed) + 1; }

int CPacket::Release()
{
    // acq_rel: what every holder wrote happens before the packet is reused.
    const int32_t nLeft = m_nRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (nLeft == 0) {
        CPacketPool::Instance().Give(this);
    } else if (nLeft < 0) {
        // A Release too many would put the packet on its free list twice.
        m_nRef.fetch_add(1, std::memory_order_relaxed);
        return ERR_FAIL;
    }
    return nLeft;
}

void CPacket::FrameInit()
{
    m_nType = FRAME_TYPE_NONE;
    m_nCodec = 0;
    m_nFreq = 0;
    m_nChannels = 1;
    m_nTimeUs = 0;
    m_nLength = 0;
    nPacketSize = 0;
}

void CPacket::FrameSetTime(const uint64_t *pTimeUs) { m_nTimeUs = pTimeUs ? *pTimeUs : Now(); }

int CPacket::FrameSetLength(uint32_t nBytes)
{
    if (nBytes > m_nCapacity)
        return ERR_INVALID_ARG;
    m_nLength = nBytes;
    return ERR_OK;
}

uint64_t CPacket::Now()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}
