// How capture and the file players send audio: a packet is acquired, labelled, filled, committed
// on the producer's signal as EVENT_AUDIO_FRAME and released within one step, so that no packet
// outlives the commit that delivered it.
#pragma once

#include <stdint.h>

class CPacket;
class CZRObject;
class IZRSignal;

// What a producer states in each of its packets.
struct AudioPacketLabel {
    uint8_t nCodec;
    uint16_t nFreq; // 0 where the producer states no rate
    uint8_t nChannels;
    // The capacity asked of CPacket::Acquire, also stated in nPacketSize, as hosts expect.
    uint32_t nPacketSize;
};

// A packet of `label` holding the `nLength` bytes at `pData`, stamped with the current time, or
// null when none can be acquired.
CPacket *NewAudioPacket(const AudioPacketLabel &label, const void *pData, uint32_t nLength);

// Commits `pPacket` on `signal` as EVENT_AUDIO_FRAME from `pSender`, then releases it: the
// handlers must not. Does nothing for null, so that a producer without a packet drops its bytes
// and goes on.
void CommitAudioPacket(IZRSignal &signal, CZRObject *pSender, CPacket *pPacket);
