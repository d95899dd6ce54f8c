// WAV files that are the same bytes on every platform, and the MP3 files the Linux build makes
// of them: the Windows build must make the same, byte for byte.
//
// The samples come from integer arithmetic alone (a phase-accumulator triangle and a linear
// congruential noise), not from the C library's sin(), whose last bit may differ between
// systems; the WAV bytes are written here, not by libsndfile, so that both builds read exactly
// the same file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace zrref {

struct ReferenceWav {
    const char *pszName;
    // The file's fmt chunk: format tag (1 PCM, 3 float, 6 A-law, 0xFFFE extensible), bits per
    // sample, channels, frames per second.
    uint16_t nFormatTag;
    uint16_t nBits;
    uint16_t nChannels;
    uint32_t nRate;
    uint32_t nFrames;
    // FNV-1a 64 of the WAV file and of the MP3 that ConvertWav2Mp3 makes of it at quality 7,
    // and the MP3's size, as the Linux build (the machine's libmp3lame and libsndfile) gives.
    uint64_t nWavDigest;
    uint64_t nMp3Digest;
    uint32_t nMp3Bytes;
};

// The table: 16-bit mono, 24-bit stereo, float WAVE-extensible 6 channels, A-law, 8-bit.
const std::vector<ReferenceWav> &ReferenceWavs();

// The WAV file's bytes.
std::vector<uint8_t> MakeWav(const ReferenceWav &wav);

uint64_t Fnv1a64(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> ReadAll(const std::string &strPath);
bool WriteAll(const std::string &strPath, const std::vector<uint8_t> &bytes);

} // namespace zrref
