// ITU-T G.711 over buffers, by table look-up. The tables are built from the per-sample rules in
// G711Law.h, so they cannot drift from them.
#include "ZRBase/ZRCodec.h"

#include <stddef.h>
#include <stdint.h>

#include <array>

#include "G711Law.h"

namespace {

using namespace zrcodec;

// Encoding is one load per sample from a table indexed by the whole 16-bit sample, 64 KiB per
// law. Smaller tables cost more work per sample in a loop this short: an 8 KiB A-law table
// indexed by the sample >> 3 measured 1.3 times slower here, an 8 KiB µ-law one indexed by the
// magnitude (its bias, 0x84, makes a negative sample's code depend on the low bits too) 2.5
// times. Most speech samples are small, so the cache lines in use sit near the tables' two
// ends. At compile time 64 Ki entries exceed what some compilers allow a constant expression,
// so each table is filled on its first use: filled when the library loaded, the two cost every
// process that loads it about a tenth of a millisecond and 32 pages, before its first sound,
// also where nothing is ever encoded (playback, MP3, PCM capture). A call after the first pays
// one test of the guard.
using EncodeTable = std::array<uint8_t, 1 << 16>;

template <uint8_t (*Compress)(int32_t)>
const EncodeTable &EncodeTableOf()
{
    static const EncodeTable s_table = [] {
        EncodeTable table;
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = Compress(static_cast<int16_t>(i));
        return table;
    }();
    return s_table;
}

constexpr auto kLinearFromAlaw = [] {
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = AlawToLinear(static_cast<uint8_t>(i));
    return table;
}();

constexpr auto kLinearFromUlaw = [] {
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = UlawToLinear(static_cast<uint8_t>(i));
    return table;
}();

// The loops are unrolled because their body is so short that where it fell against the CPU's
// fetch blocks changed its speed by half between builds; eight per turn keeps it steady.
int EncodeWith(const EncodeTable &table, const int16_t *pcm, int samples, uint8_t *out)
{
    if (!pcm || !out || samples <= 0)
        return 0;
#pragma GCC unroll 8
    for (int i = 0; i < samples; ++i)
        out[i] = table[static_cast<uint16_t>(pcm[i])];
    return samples;
}

int DecodeWith(const std::array<int16_t, 256> &table, const uint8_t *in, int bytes, int16_t *pcm)
{
    if (!in || !pcm || bytes <= 0)
        return 0;
#pragma GCC unroll 8
    for (int i = 0; i < bytes; ++i)
        pcm[i] = table[in[i]];
    return bytes;
}

} // namespace

extern "C" {

int EncodeAudioPCMA(const int16_t *pcm, int samples, uint8_t *out)
{
    return EncodeWith(EncodeTableOf<LinearToAlaw>(), pcm, samples, out);
}

int EncodeAudioPCMU(const int16_t *pcm, int samples, uint8_t *out)
{
    return EncodeWith(EncodeTableOf<LinearToUlaw>(), pcm, samples, out);
}

int DecodeAudioPCMA(const uint8_t *in, int bytes, int16_t *pcm)
{
    return DecodeWith(kLinearFromAlaw, in, bytes, pcm);
}

int DecodeAudioPCMU(const uint8_t *in, int bytes, int16_t *pcm)
{
    return DecodeWith(kLinearFromUlaw, in, bytes, pcm);
}

} // extern "C"
