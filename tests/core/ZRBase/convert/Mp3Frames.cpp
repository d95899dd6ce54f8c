/*
 * Parses MPEG audio frame headers in a byte buffer and hops from one to the next by the length
 * each declares. ParseHeader turns four bytes into a Header or a reason for refusing them; WalkMp3
 * keeps the first frame's figures and compares later frames with them. The walk stops at the first
 * header it cannot accept, leaving the totals so far beside the error text.
 */
#include "Mp3Frames.h"

#include <algorithm>
#include <cstring>

namespace {

// Layer III bitrates (kbit/s) by index, ISO/IEC 11172-3 and 13818-3.
constexpr int kKbpsMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
constexpr int kKbpsMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1};
// Rows run MPEG-1, MPEG-2, MPEG-2.5, so version codes 3, 2 and 0 map to rows 0, 1 and 2.
constexpr int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

struct Header {
    int nKbps;
    int nRate;
    bool bMpeg1;
    bool bMono;
    int nLength;
};

bool ParseHeader(const uint8_t *p, Header &header, std::string &strError)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) {
        strError = "no frame sync";
        return false;
    }
    const int nVersion = (p[1] >> 3) & 3; // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
    const int nLayer = (p[1] >> 1) & 3;   // 1: Layer III
    const int nBitrate = p[2] >> 4;
    const int nRateIndex = (p[2] >> 2) & 3;
    if (nVersion == 1 || nLayer != 1 || nRateIndex == 3) {
        strError = "not a Layer III header";
        return false;
    }
    header.bMpeg1 = nVersion == 3;
    header.nKbps = (header.bMpeg1 ? kKbpsMpeg1 : kKbpsMpeg2)[nBitrate];
    // Index 0 gives 0 and index 15 gives -1; a frame length of zero would keep the walk from
    // advancing.
    if (header.nKbps <= 0) {
        strError = "free-format or forbidden bitrate";
        return false;
    }
    header.nRate = kRates[nVersion == 3 ? 0 : nVersion == 2 ? 1 : 2][nRateIndex];
    header.bMono = (p[3] >> 6) == 3;
    const int nPadding = (p[2] >> 1) & 1;
    // Integer division drops the fraction and the padding bit adds one byte: 144000 * 128 / 44100
    // gives 417, or 418 when padded.
    header.nLength = (header.bMpeg1 ? 144000 : 72000) * header.nKbps / header.nRate + nPadding;
    return true;
}

} // namespace

// An empty buffer yields no error and zero frames, so callers must check nFrames as well.
ZRMp3Walk WalkMp3(const std::vector<uint8_t> &file)
{
    ZRMp3Walk walk;
    Header first{};
    size_t nOffset = 0;
    while (nOffset < file.size()) {
        Header header{};
        // ParseHeader reads four bytes without a bounds check of its own.
        if (file.size() - nOffset < 4) {
            walk.strError = "trailing bytes at " + std::to_string(nOffset);
            return walk;
        }
        if (!ParseHeader(&file[nOffset], header, walk.strError)) {
            walk.strError += " at " + std::to_string(nOffset);
            return walk;
        }
        if (walk.nFrames == 0) {
            first = header;
            walk.nKbps = header.nKbps;
            walk.nRate = header.nRate;
            walk.bMono = header.bMono;
            // A Xing/Info tag sits right behind the side information.
            const size_t nSideInfo = header.bMpeg1 ? (header.bMono ? 17 : 32) : (header.bMono ? 9 : 17);
            const size_t nTag = nOffset + 4 + nSideInfo;
            if (nTag + 4 <= file.size())
                walk.bTagFrame = !memcmp(&file[nTag], "Xing", 4) || !memcmp(&file[nTag], "Info", 4);
            const size_t nEnd = std::min(file.size(), nOffset + header.nLength);
            walk.bTagFrame = walk.bTagFrame || std::all_of(&file[nOffset + 4], file.data() + nEnd, [](uint8_t b) { return b == 0; });
        } else if (header.nKbps != first.nKbps || header.nRate != first.nRate || header.bMono != first.bMono) {
            walk.bConstant = false;
        }
        ++walk.nFrames;
        nOffset += header.nLength;
    }
    // The offset overshoots when the last header declares more bytes than remain.
    if (nOffset != file.size())
        walk.strError = "last frame cut short";
    return walk;
}
