// Helpers of the playback tests: packets to hand in, payloads, what the feeder should have made
// of them, bounded waits for what only the playback thread changes, and a look at the headers.
#pragma once

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "ZRBase/Packet.h"
#include "ZRBase/ZRCodec.h"
#include "ZRBase/ZRTypes.h"
#include "win/AudioPlay.h"
#include "testkit/WaitUntil.h"

namespace playback_test {

using zrtest::kWaitLimit;
using zrtest::WaitUntil;

struct PacketRelease {
    void operator()(CPacket *p) const { p->Release(); }
};
using PacketPtr = std::unique_ptr<CPacket, PacketRelease>;

// A packet of `nType` and `nCodec` carrying `bytes`.
inline PacketPtr MakePacket(uint16_t nCodec, const std::vector<uint8_t> &bytes, uint8_t nType = FRAME_TYPE_AUDIO)
{
    CPacket *p = CPacket::Acquire(static_cast<uint32_t>(bytes.size() ? bytes.size() : 1), 0);
    if (!p)
        return nullptr;
    p->FrameInit();
    p->FrameSetType(nType);
    p->FrameSetCodec(static_cast<uint8_t>(nCodec));
    p->FrameSetFreq(8000);
    p->FrameSetLength(static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty())
        memcpy(p->FrameGetData(), bytes.data(), bytes.size());
    return PacketPtr(p);
}

// Bytes that differ from position to position and from seed to seed, so that a chunk taken
// from the wrong place shows.
inline std::vector<uint8_t> Payload(size_t n, uint32_t seed)
{
    std::vector<uint8_t> bytes(n);
    uint32_t x = seed * 2654435761u + 12345u;
    for (uint8_t &b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// The samples the feeder should make of one chunk. `g726` is the stream's decoder state.
inline std::vector<int16_t> DecodeChunk(uint16_t nCodec, const uint8_t *chunk, G726State &g726)
{
    std::vector<int16_t> samples(480);
    int n = 0;
    switch (nCodec) {
    case CODEC_PCMA:
        n = DecodeAudioPCMA(chunk, 480, samples.data());
        break;
    case CODEC_PCMU:
        n = DecodeAudioPCMU(chunk, 480, samples.data());
        break;
    case CODEC_PCM:
        memcpy(samples.data(), chunk, 960);
        n = 480;
        break;
    case CODEC_G726:
        n = DecodeG726(&g726, samples.data(), chunk, 240);
        break;
    default:
        break;
    }
    samples.resize(n);
    return samples;
}

inline DWORD Flags(const WAVEHDR *pHeader)
{
    return std::atomic_ref<DWORD>(const_cast<WAVEHDR *>(pHeader)->dwFlags).load(std::memory_order_acquire);
}

// The buffer lengths of the busy headers, in header order, and the staged byte count, read
// under the device lock so that no feed is half done.
struct FeedState {
    std::vector<DWORD> queuedLengths;
    uint32_t nStaged;
};

inline FeedState ReadFeedState(IAudioPlay &play)
{
    CZRGuard lock(play.m_mutexDevice);
    FeedState state{{}, play.m_strStaging.m_nLength};
    for (WAVEHDR *pHeader : play.m_pWaveHdr) {
        if (Flags(pHeader) != 0)
            state.queuedLengths.push_back(pHeader->dwBufferLength);
    }
    return state;
}

inline uint32_t Staged(IAudioPlay &play)
{
    CZRGuard lock(play.m_mutexDevice);
    return play.m_strStaging.m_nLength;
}

inline bool DeviceOpen(IAudioPlay &play)
{
    CZRGuard lock(play.m_mutexDevice);
    return play.m_hWaveOut != nullptr;
}

inline int SourceCount(IAudioPlay &play)
{
    CZRGuard lock(play.m_mutexDevice);
    return (play.m_pCurSource ? 1 : 0) + play.m_pSourceList->GetCount();
}

// A source key: any non-null pointer-size value names one.
inline void *Source(uintptr_t n) { return reinterpret_cast<void *>(n); }

} // namespace playback_test
