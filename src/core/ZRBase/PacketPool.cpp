#include "PacketPool.h"

#include <new>

#include <stdlib.h>

namespace {

// The payload follows the header in the same block, starting on a cache line so that codecs
// may use aligned loads.
constexpr size_t kHeaderBytes = (sizeof(CPacket) + 63) / 64 * 64;

} // namespace

CPacketPool &CPacketPool::Instance()
{
    // In static storage and never destroyed: making it allocates nothing (no bad_alloc can leave
    // the library from here), and packets released by any static destructor still find it.
    alignas(CPacketPool) static unsigned char s_storage[sizeof(CPacketPool)];
    static CPacketPool *g_pPool = new (s_storage) CPacketPool();
    return *g_pPool;
}

CPacket *CPacketPool::Create(uint32_t nCapacity, int nClass)
{
    void *pBlock = malloc(kHeaderBytes + nCapacity);
    if (!pBlock)
        return nullptr;
    CPacket *pPacket = new (pBlock) CPacket();
    pPacket->m_pData = static_cast<uint8_t *>(pBlock) + kHeaderBytes;
    pPacket->m_nCapacity = nCapacity;
    pPacket->m_nSizeClass = static_cast<int8_t>(nClass);
    return pPacket;
}

void CPacketPool::Destroy(CPacket *pPacket)
{
    pPacket->~CPacket();
    free(pPacket);
}

CPacket *CPacketPool::Take(uint32_t nSize)
{
    int nClass = 0;
    while (nClass < kClassCount && (uint32_t(1) << (kMinShift + nClass)) < nSize)
        ++nClass;
    if (nClass == kClassCount)
        return Create(nSize, -1);
    SizeClass &sc = m_classes[nClass];
    {
        std::lock_guard<std::mutex> held(sc.lock);
        if (CPacket *pPacket = sc.pFree) {
            sc.pFree = pPacket->m_pNextFree;
            --sc.nFree;
            pPacket->m_pNextFree = nullptr;
            return pPacket;
        }
    }
    return Create(uint32_t(1) << (kMinShift + nClass), nClass);
}

void CPacketPool::Give(CPacket *pPacket)
{
    if (pPacket->m_nSizeClass < 0) {
        Destroy(pPacket);
        return;
    }
    SizeClass &sc = m_classes[pPacket->m_nSizeClass];
    {
        std::lock_guard<std::mutex> held(sc.lock);
        if (uint64_t(sc.nFree + 1) * pPacket->m_nCapacity <= kFreeBytesPerClass) {
            pPacket->m_pNextFree = sc.pFree;
            sc.pFree = pPacket;
            ++sc.nFree;
            return;
        }
    }
    Destroy(pPacket);
}
