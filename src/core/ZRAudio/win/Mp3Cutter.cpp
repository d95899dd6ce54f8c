#include "Mp3Cutter.h"

#include "AudioPacket.h"
#include "MpegHeader.h"
#include "ZRAudioSystem.h"
#include "ZRBase/ZRTypes.h"

namespace {

// One chunk carries 40 ms of audio: at B kbit/s that is B * 1000 / 8 * 0.040 = 5 * B bytes.
constexpr uint32_t kChunkBytesPerKbps = 5;
// Packets are acquired with room beyond the chunk, as hosts expect in nPacketSize.
constexpr uint32_t kPacketHeadroom = 20;

} // namespace

uint32_t CMp3Cutter::Begin(FILE *pFile)
{
    m_nChunk = 0;
    m_nUnread = 0;
    uint8_t tagHeader[kId3v2HeaderBytes] = {};
    if (fread(tagHeader, 1, sizeof tagHeader, pFile) != sizeof tagHeader)
        return 0;
    const int64_t nFileSize = StreamFileSize(pFile);
    // A tag's size field has 28 bits, so the offset fits a long on every platform.
    const int64_t nFrameOffset = MpegFrameOffset(tagHeader);
    if (nFileSize < 0 || fseek(pFile, static_cast<long>(nFrameOffset), SEEK_SET) != 0)
        return 0;

    // A header cut short by the end of the file is no header: no packet.
    uint8_t frameHeader[kMpegHeaderBytes] = {};
    if (fread(frameHeader, 1, sizeof frameHeader, pFile) != sizeof frameHeader)
        return 0;
    const int32_t nKbps = MpegHeaderBitrate(frameHeader);
    if (nKbps <= 0)
        return 0;
    m_nChunk = static_cast<uint32_t>(nKbps) * kChunkBytesPerKbps;
    // The header's four bytes are not sent: the first chunk begins right after them.
    m_nUnread = nFileSize - nFrameOffset - kMpegHeaderBytes;
    return m_nChunk;
}

bool CMp3Cutter::Next(FILE *pFile, char *pRoom)
{
    if (m_nChunk == 0 || m_nUnread < m_nChunk)
        return false;
    m_nUnread -= m_nChunk;
    return fread(pRoom, 1, m_nChunk, pFile) == m_nChunk;
}

CPacket *NewMp3Packet(const void *pChunk, uint32_t nChunk)
{
    // Stated as one channel, and with no rate, whatever the file's mode: hosts expect it so.
    const AudioPacketLabel label = {CODEC_MP3, 0, 1, nChunk + kPacketHeadroom};
    return NewAudioPacket(label, pChunk, nChunk);
}
