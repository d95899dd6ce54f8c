// One packet as a handler saw it. A handler copies what it saw inside the commit: the packet
// goes back to its pool as soon as the commit returns.
#pragma once

#include <stdint.h>

#include <vector>

#include "ZRBase/Packet.h"
#include "ZRBase/ZRObject.h"

namespace zrtest {

struct SeenPacket {
    CZRObject *pSender = nullptr;
    uint32_t nEvent = 0;
    void *pParam2 = nullptr;
    uint8_t nType = 0;
    uint8_t nCodec = 0;
    uint8_t nChannels = 0;
    uint16_t nFreq = 0;
    uint32_t nLength = 0;
    uint32_t nPacketSize = 0;
    uint32_t nCapacity = 0;
    uint64_t nTimeUs = 0;
    std::vector<uint8_t> payload;

    // From a handler's arguments: the signal's sender and event, the packet, the second parameter.
    static SeenPacket Of(CZRObject *pSender, uint32_t nEvent, const CPacket *pPacket, void *pParam2)
    {
        SeenPacket seen;
        seen.pSender = pSender;
        seen.nEvent = nEvent;
        seen.pParam2 = pParam2;
        seen.nType = pPacket->FrameGetType();
        seen.nCodec = pPacket->FrameGetCodec();
        seen.nChannels = pPacket->FrameGetChannum();
        seen.nFreq = pPacket->FrameGetFreq();
        seen.nLength = pPacket->FrameGetLength();
        seen.nPacketSize = pPacket->nPacketSize;
        seen.nCapacity = pPacket->FrameGetCapacity();
        seen.nTimeUs = pPacket->FrameGetTime();
        seen.payload.assign(pPacket->FrameGetData(), pPacket->FrameGetData() + pPacket->FrameGetLength());
        return seen;
    }
};

} // namespace zrtest
