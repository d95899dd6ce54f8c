#pragma once

#include <stdint.h>

#include <mutex>

#include "ZRBase/Packet.h"

// Free lists of packets by payload size class, so that steady streaming reuses the same few
// packets instead of allocating. Made on first use and never destroyed: packets may be
// released by threads that outlive static destruction, and the free packets stay reachable
// from here, so leak checkers see them as in use rather than lost.
struct CPacketPool {
    static CPacketPool &Instance();

    // A packet with at least `nSize` bytes of payload and no reference yet, or null.
    CPacket *Take(uint32_t nSize);
    // Takes back a packet whose last reference is gone.
    void Give(CPacket *pPacket);

private:
    // Classes are the powers of two from 64 bytes to 64 KiB. 64 bytes is the smallest useful
    // payload (a control frame); 64 KiB covers every frame the module streams (a 480-byte
    // capture packet, a 40 ms MP3 chunk of at most 1.6 KB) and common compressed video
    // frames. Larger packets are rare enough to be allocated and freed each time.
    static constexpr int kMinShift = 6;
    static constexpr int kMaxShift = 16;
    static constexpr int kClassCount = kMaxShift - kMinShift + 1;
    // Free bytes a class keeps: room for the working set of many streams (32 packets even in
    // the 64 KiB class), while a burst cannot pin more than about 22 MiB for the process.
    static constexpr uint32_t kFreeBytesPerClass = 2u << 20;

    struct SizeClass {
        std::mutex lock;
        CPacket *pFree = nullptr;
        uint32_t nFree = 0;
    };

    static CPacket *Create(uint32_t nCapacity, int nClass);
    static void Destroy(CPacket *pPacket);

    SizeClass m_classes[kClassCount];
};
