#include "MpegHeader.h"

namespace {

// Bitrates in kbit/s by bitrate index, ISO/IEC 11172-3 (MPEG-1) and ISO/IEC 13818-3 (the
// lower sampling frequencies of MPEG-2, which MPEG-2.5 shares); 0 is the free format and -1
// the forbidden index 15.
constexpr int32_t kBitrateKbps[6][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1}, // MPEG-1 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},    // MPEG-1 Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},     // MPEG-1 Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},    // MPEG-2 Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},         // MPEG-2 Layer II
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},         // MPEG-2 Layer III
};

// Header fields: version 3 is MPEG-1 (2 MPEG-2, 0 MPEG-2.5, 1 reserved: all paced by the
// MPEG-2 rows); layer 3 is Layer I, 2 Layer II, 1 Layer III, 0 reserved.
constexpr int kMpegVersion1 = 3;
constexpr int kMpegLayerReserved = 0;

} // namespace

int64_t MpegFrameOffset(const uint8_t b[kId3v2HeaderBytes])
{
    if (b[0] != 'I' || b[1] != 'D' || b[2] != '3')
        return 0;
    // The size is "synchsafe": four bytes of seven bits, most significant first.
    const int64_t nTagSize = (int64_t(b[6] & 0x7F) << 21) | (int64_t(b[7] & 0x7F) << 14) |
                             (int64_t(b[8] & 0x7F) << 7) | int64_t(b[9] & 0x7F);
    return kId3v2HeaderBytes + nTagSize;
}

int32_t MpegHeaderBitrate(const uint8_t h[kMpegHeaderBytes])
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return 0;
    const int nLayer = (h[1] >> 1) & 3;
    if (nLayer == kMpegLayerReserved)
        return 0;
    const int nVersion = (h[1] >> 3) & 3;
    const int nRow = (nVersion == kMpegVersion1 ? 0 : 3) + (3 - nLayer);
    return kBitrateKbps[nRow][h[2] >> 4];
}
