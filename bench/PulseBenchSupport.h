// What the benchmarks through a private sound server share: starting the server, the packets
// of 8 kHz mono PCM a live source hands to playback, and the module set up as a live host uses
// it. Packets are paced by zrtest::CPacketPacer (support/PacketPacer.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ZRAudio/IZRAudio.h"
#include "ZRBase/Packet.h"
#include "ZRBase/ZRSignal.h"
#include "win/AudioDevice.h"
#include "testkit/PulseServer.h"

namespace zrbench {

constexpr int kRate = 8000;
// One 60 ms packet, as the playback and capture buffers hold it.
constexpr size_t kPacketSamples = AUDIO_BUFFER_BYTES / 2;
// The source a benchmark plays from when it has one.
inline void *const kSource = reinterpret_cast<void *>(1);

// Starts `server`; false, having said why on standard error, when it does not start.
bool StartServer(zrtest::PulseServer &server);

// A packet of kPacketSamples samples of PCM, sample i being `sampleAt(i)`; the caller releases it.
template <typename F>
CPacket *PcmPacket(F sampleAt)
{
    CPacket *pPacket = CPacket::Acquire(AUDIO_BUFFER_BYTES, 0);
    pPacket->FrameInit();
    pPacket->FrameSetType(FRAME_TYPE_AUDIO);
    pPacket->FrameSetCodec(CODEC_PCM);
    pPacket->FrameSetFreq(kRate);
    pPacket->FrameSetChannum(1);
    pPacket->FrameSetLength(AUDIO_BUFFER_BYTES);
    int16_t *pSamples = reinterpret_cast<int16_t *>(pPacket->FrameGetData());
    for (size_t i = 0; i < kPacketSamples; ++i)
        pSamples[i] = sampleAt(i);
    return pPacket;
}

// The module as a live host uses it, on the sound-server backend: capture in PCM into the
// handler given, and playback at full volume, started for kSource. The caller stops, detaches
// and releases them.
struct SLiveHost {
    IZRAudioCapture *pCapture = nullptr;
    IZRAudioPlay *pPlay = nullptr;
};
SLiveHost StartLiveHost(CZRObject *pReceiver, ZRSignalHandler pfnHandler);

} // namespace zrbench
