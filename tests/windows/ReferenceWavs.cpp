/*
 * Builds small WAV files in memory from a table of formats and gives the hashing and file helpers
 * to compare them with recorded digests. MakeWav runs one CSignal per channel, encodes the
 * interleaved samples as the table entry asks, then puts the RIFF header in front. Numbers pass
 * through Put16 and Put32, which fix the byte order whatever the host's. A change to the signal,
 * the encoding or the header changes the bytes, and with them the digests in the table.
 */
#include "ReferenceWavs.h"

#include <stdio.h>
#include <string.h>

#include "ZRBase/ZRCodec.h"

namespace zrref {

namespace {

// A tone gliding up by about an octave per second, its start different on every channel,
// plus a little noise, at half of the 24-bit full scale: [-2^22 - 2^18, 2^22 + 2^18].
class CSignal {
public:
    // The phase runs over 2^32 per period, so the step is frequency * 2^32 / rate: channel 0 at
    // 220 Hz and 8000 frames per second steps by 118111600. The shift needs 64 bits. The glide,
    // here 14763, is added once per sample, so the step has nearly doubled after 8000 samples.
    CSignal(uint32_t nRate, uint32_t nChannel)
        : m_nIncrement(static_cast<uint32_t>((uint64_t{220 + 70 * nChannel} << 32) / nRate)),
          m_nGlide(m_nIncrement / nRate), m_nNoise(0x2545F491u + nChannel)
    {
    }

    int32_t Next()
    {
        const uint32_t nPosition = m_nPhase >> 8; // 24 bits
        // Rises from -2^22 at position 0 to 2^22 at 2^23, then falls back; the unsigned wrap of
        // the phase starts the next period.
        const int32_t nTriangle =
            static_cast<int32_t>(nPosition < (1u << 23) ? nPosition : (1u << 24) - nPosition) - (1 << 22);
        m_nPhase += m_nIncrement;
        m_nIncrement += m_nGlide;
        m_nNoise = m_nNoise * 1664525u + 1013904223u;
        // The top 19 bits of the generator, centred on zero; the low bits of such a generator
        // repeat after short periods.
        return nTriangle + (static_cast<int32_t>(m_nNoise >> 13) - (1 << 18));
    }

private:
    uint32_t m_nPhase = 0;
    // Must stay declared before m_nGlide, whose initialiser reads it.
    uint32_t m_nIncrement;
    uint32_t m_nGlide;
    uint32_t m_nNoise;
};

// Low byte first, as RIFF requires; bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t> &out, uint32_t n)
{
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
}

void Put32(std::vector<uint8_t> &out, uint32_t n)
{
    Put16(out, n & 0xFFFF);
    Put16(out, n >> 16);
}

// Takes exactly four characters, so "fmt " needs its trailing space.
void PutTag(std::vector<uint8_t> &out, const char *pszTag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(pszTag[i]));
}

constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagALaw = 6;

} // namespace

const std::vector<ReferenceWav> &ReferenceWavs()
{
    static const std::vector<ReferenceWav> wavs = {
        {"pcm16-mono-8k", 1, 16, 1, 8000, 8000, 0x97F97BBEF053E59BULL, 0xD14E02866A89403CULL, 4608},
        {"pcm24-stereo-44k1", 1, 24, 2, 44100, 22050, 0x108EF483AC3FFCE4ULL, 0x7552AF23D3BC229EULL, 8777},
        {"float-extensible-6ch-48k", kTagExtensible, 32, 6, 48000, 24000, 0xA1BB3300DD465D6FULL, 0xD38CB20649C642ECULL, 8448},
        {"alaw-mono-8k", kTagALaw, 8, 1, 8000, 8000, 0x950B550C39E0C15CULL, 0x7867D266D9398D31ULL, 4608},
        {"pcm8-mono-11k025", 1, 8, 1, 11025, 11025, 0xC452C124497A9655ULL, 0x2F34DA122C0B2BF1ULL, 5747},
    };
    return wavs;
}

std::vector<uint8_t> MakeWav(const ReferenceWav &wav)
{
    std::vector<CSignal> signals;
    for (uint32_t c = 0; c < wav.nChannels; ++c)
        signals.emplace_back(wav.nRate, c);

    // Bytes per frame over all channels: 6 * 32 / 8 = 24 for the float file.
    const uint32_t nBlockAlign = wav.nChannels * wav.nBits / 8u;
    const uint32_t nDataBytes = wav.nFrames * nBlockAlign;
    std::vector<uint8_t> data;
    data.reserve(nDataBytes);
    std::vector<int16_t> vecLinear(1);
    for (uint32_t i = 0; i < wav.nFrames; ++i) {
        for (CSignal &signal : signals) {
            const int32_t nSample = signal.Next();
            // The tags are tested before the bit depth: A-law also has 8 bits and would otherwise
            // be written as 8-bit PCM.
            if (wav.nFormatTag == kTagALaw) {
                uint8_t nCode = 0;
                vecLinear[0] = static_cast<int16_t>(nSample >> 8);
                EncodeAudioPCMA(vecLinear.data(), 1, &nCode);
                data.push_back(nCode);
            } else if (wav.nFormatTag == kTagExtensible) {
                // Exact in a float: |nSample| < 2^24.
                const float fSample = static_cast<float>(nSample) / 8388608.0f;
                uint32_t nBitsOf = 0;
                static_assert(sizeof nBitsOf == sizeof fSample);
                memcpy(&nBitsOf, &fSample, sizeof fSample);
                Put32(data, nBitsOf);
            } else if (wav.nBits == 24) {
                const uint32_t n = static_cast<uint32_t>(nSample);
                data.push_back(static_cast<uint8_t>(n));
                Put16(data, (n >> 8) & 0xFFFF);
            } else if (wav.nBits == 16) {
                Put16(data, static_cast<uint32_t>(nSample >> 8) & 0xFFFF);
            } else {
                // 8-bit WAV samples are unsigned around 128: the peak 4456448 >> 16 = 68 becomes
                // 196.
                data.push_back(static_cast<uint8_t>((nSample >> 16) + 128));
            }
        }
    }

    std::vector<uint8_t> fmt;
    Put16(fmt, wav.nFormatTag);
    Put16(fmt, wav.nChannels);
    Put32(fmt, wav.nRate);
    Put32(fmt, wav.nRate * nBlockAlign);
    Put16(fmt, nBlockAlign);
    Put16(fmt, wav.nBits);
    if (wav.nFormatTag == kTagExtensible) {
        // Size of the extension that follows: 2 + 4 + 16 bytes, making the chunk 40 bytes long.
        Put16(fmt, 22);
        Put16(fmt, wav.nBits);  // valid bits
        Put32(fmt, 0x3F);       // front left, right, centre, LFE, back left, right
        Put32(fmt, kTagFloat);  // the IEEE float subformat GUID, 00000003-0000-0010-8000-00AA00389B71
        Put16(fmt, 0x0000);
        Put16(fmt, 0x0010);
        static const uint8_t kGuidTail[] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), kGuidTail, kGuidTail + sizeof kGuidTail);
    } else if (wav.nFormatTag != 1) {
        Put16(fmt, 0);
    }

    std::vector<uint8_t> file;
    PutTag(file, "RIFF");
    const bool bFact = wav.nFormatTag != 1;
    // Counts what follows this field: "WAVE", two 8-byte chunk headers with their contents, and 12
    // bytes for a fact chunk. The 16-bit mono file gives 4 + 8 + 16 + 0 + 8 + 16000 = 16036.
    Put32(file, static_cast<uint32_t>(4 + 8 + fmt.size() + (bFact ? 12 : 0) + 8 + data.size()));
    PutTag(file, "WAVE");
    PutTag(file, "fmt ");
    Put32(file, static_cast<uint32_t>(fmt.size()));
    file.insert(file.end(), fmt.begin(), fmt.end());
    if (bFact) { // every format but plain PCM carries its frame count in a fact chunk
        PutTag(file, "fact");
        Put32(file, 4);
        Put32(file, wav.nFrames);
    }
    PutTag(file, "data");
    Put32(file, static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// The xor comes before the multiplication, which wraps modulo 2^64; the other order is a different
// hash. Empty input gives the starting value.
uint64_t Fnv1a64(const std::vector<uint8_t> &bytes)
{
    uint64_t nHash = 0xCBF29CE484222325ULL;
    for (uint8_t b : bytes) {
        nHash ^= b;
        nHash *= 0x100000001B3ULL;
    }
    return nHash;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadAll(const std::string &strPath)
{
    std::vector<uint8_t> bytes;
    FILE *pFile = fopen(strPath.c_str(), "rb");
    if (!pFile)
        return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pFile)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(pFile);
    return bytes;
}

bool WriteAll(const std::string &strPath, const std::vector<uint8_t> &bytes)
{
    FILE *pFile = fopen(strPath.c_str(), "wb");
    if (!pFile)
        return false;
    const bool bWritten = fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; its result counts
    // because buffered bytes may fail only then.
    return fclose(pFile) == 0 && bWritten;
}

} // namespace zrref
