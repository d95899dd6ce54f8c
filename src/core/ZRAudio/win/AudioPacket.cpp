#include "AudioPacket.h"

#include <string.h>

#include "ZRBase/Packet.h"
#include "ZRBase/ZRSignal.h"

CPacket *NewAudioPacket(const AudioPacketLabel &label, const void *pData, uint32_t nLength)
{
    CPacket *pPacket = CPacket::Acquire(label.nPacketSize, 0);
    if (!pPacket)
        return nullptr;
    pPacket->FrameInit();
    pPacket->nPacketSize = label.nPacketSize;
    pPacket->FrameSetType(FRAME_TYPE_AUDIO);
    pPacket->FrameSetCodec(label.nCodec);
    pPacket->FrameSetFreq(label.nFreq);
    pPacket->FrameSetChannum(label.nChannels);
    pPacket->FrameSetTime(nullptr);
    pPacket->FrameSetLength(nLength);
    memcpy(pPacket->FrameGetData(), pData, nLength);
    return pPacket;
}

void CommitAudioPacket(IZRSignal &signal, CZRObject *pSender, CPacket *pPacket)
{
    if (!pPacket)
        return;
    signal.Commit(pSender, EVENT_AUDIO_FRAME, pPacket, nullptr);
    pPacket->Release();
}
