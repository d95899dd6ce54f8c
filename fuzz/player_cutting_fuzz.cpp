// The file player's stream cutting: any bytes as a file, the packets the player would send,
// checked against the rules written out again here from the MPEG tables, independently of the
// player's code: where the first frame lies (offset 0, or after one ID3v2 tag), which headers
// are accepted, the chunk size of 5 bytes per kbit/s, whole chunks only, the header's four
// bytes never sent, and every packet's fields.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "ZRBase/Packet.h"
#include "ZRBase/ZRCodec.h"
#include "win/Mp3Cutter.h"

namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer I, II, III][bitrate index]; 0 free format, -1 forbidden.
const int kKbps[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1}},
};

struct Expected {
    size_t nOffset = 0; // of the first chunk's first byte
    size_t nChunk = 0;  // 0: no packet at all
    size_t nPackets = 0;
};

Expected Rules(const uint8_t *p, size_t n)
{
    Expected e;
    if (n < 10)
        return e;
    size_t nFrame = 0;
    if (p[0] == 'I' && p[1] == 'D' && p[2] == '3')
        nFrame = 10 + ((size_t(p[6] & 0x7F) << 21) | (size_t(p[7] & 0x7F) << 14) | (size_t(p[8] & 0x7F) << 7) |
                       size_t(p[9] & 0x7F));
    if (nFrame + 4 > n)
        return e;
    const uint8_t *h = p + nFrame;
    const int nLayer = (h[1] >> 1) & 3;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || nLayer == 0)
        return e;
    const int nKbps = kKbps[((h[1] >> 3) & 3) == 3 ? 0 : 1][3 - nLayer][h[2] >> 4];
    if (nKbps <= 0)
        return e;
    e.nOffset = nFrame + 4;
    e.nChunk = size_t(nKbps) * 5;
    e.nPackets = (n - e.nOffset) / e.nChunk;
    return e;
}

void Fail(const char *pszWhat, size_t nPacket)
{
    fprintf(stderr, "player cutting: %s (packet %zu)\n", pszWhat, nPacket);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Expected expected = Rules(data, size);
    // fmemopen refuses an empty buffer; an empty file gives no packet by the first rule.
    std::vector<uint8_t> copy(data, data + size);
    FILE *pFile = size ? fmemopen(copy.data(), size, "rb") : nullptr;
    if (!pFile)
        return 0;
    CMp3Cutter cutter;
    const uint32_t nChunk = cutter.Begin(pFile);
    if (nChunk != expected.nChunk)
        Fail(nChunk ? "chunk size differs from the header's bitrate" : "an accepted header was refused", 0);

    std::vector<char> room(nChunk ? nChunk : 1);
    size_t nPackets = 0;
    while (nChunk && cutter.Next(pFile, room.data())) {
        if (nPackets >= expected.nPackets)
            Fail("more packets than whole chunks", nPackets);
        CPacket *pPacket = NewMp3Packet(room.data(), nChunk);
        if (!pPacket)
            Fail("no packet", nPackets);
        if (pPacket->FrameGetType() != FRAME_TYPE_AUDIO || pPacket->FrameGetCodec() != CODEC_MP3 ||
            pPacket->FrameGetChannum() != 1 || pPacket->FrameGetLength() != nChunk ||
            pPacket->nPacketSize != nChunk + 20 || pPacket->FrameGetCapacity() < nChunk + 20)
            Fail("packet fields", nPackets);
        if (memcmp(pPacket->FrameGetData(), data + expected.nOffset + nPackets * nChunk, nChunk) != 0)
            Fail("payload is not the file's bytes at the chunk's place", nPackets);
        pPacket->Release();
        ++nPackets;
    }
    if (nPackets != expected.nPackets)
        Fail("fewer packets than whole chunks", nPackets);
    fclose(pFile);
    return 0;
}
