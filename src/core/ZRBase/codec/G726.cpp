// ITU-T G.726 at 32 kbit/s over buffers: two code words per byte, the first in the four least
// significant bits (RFC 3551). Each call unpacks the caller's words into a local coder and packs
// it back at the end, so the per-sample loop works on values the compiler keeps in registers,
// and the words are never read through a type they do not have.
#include <limits.h>
#include <string.h>

#include <algorithm>

#include "G726Adpcm.h"
#include "G726Internal.h"
#include "ZRBase/ZRTypes.h"

namespace zrcodec {
namespace {

bool IsReady(const G726State *state)
{
    return state && G726CodeWordBits(*state) == kG726CodeWordBits32;
}

G726Coder Load(const G726State *state)
{
    G726Context s;
    memcpy(&s, state, sizeof s);
    return Unpack(s);
}

void Store(const G726Coder &c, G726State *state)
{
    G726Context s;
    memcpy(&s, state, sizeof s);
    Pack(c, s);
    memcpy(state, &s, sizeof s);
}

// Two output samples per input byte; the count must stay an int.
int ByteLimit(int bytes)
{
    return bytes < INT_MAX / 2 ? bytes : INT_MAX / 2;
}

// Code word n of a packed buffer: the even ones in the low four bits.
int CodeWord(const uint8_t *in, int n)
{
    return (in[n / 2] >> (4 * (n % 2))) & 0x0F;
}

// A reconstructed signal of 14 bits taken to 16, saturated: in overload it reaches 16 bits
// and times four would wrap to the opposite sign.
int16_t LinearOutput(int sr)
{
    return static_cast<int16_t>(std::clamp(sr * 4, INT16_MIN, INT16_MAX));
}

// `out(n, sr, e, code)` writes output sample n from the reconstructed signal `sr`, the estimate
// `e` it was made with and its code word.
template <typename Output>
int DecodeWith(G726State *state, const uint8_t *in, int bytes, Output out)
{
    bytes = ByteLimit(bytes);
    G726Coder c = Load(state);
    G726Estimate e;
    for (int n = 0; n < 2 * bytes; ++n) {
        const int code = CodeWord(in, n);
        out(n, DecodeSample(c, code, e), e, code);
    }
    Store(c, state);
    return 2 * bytes;
}

template <typename Law>
int DecodeLog(G726State *state, uint8_t *logPcm, const uint8_t *in, int bytes)
{
    if (!IsReady(state) || !logPcm || !in || bytes <= 0)
        return 0;
    return DecodeWith(state, in, bytes, [logPcm](int n, int sr, const G726Estimate &e, int code) {
        logPcm[n] = SynchronousAdjust<Law>(sr, e, code);
    });
}

template <typename Expand>
int EncodeWith(G726State *state, uint8_t *out, int samples, Expand sl)
{
    G726Coder c = Load(state);
    const int bytes = samples / 2;
    for (int n = 0; n < 2 * bytes; ++n) {
        const int code = EncodeSample(c, sl(n));
        out[n / 2] = static_cast<uint8_t>(n % 2 ? out[n / 2] | (code << 4) : code);
    }
    Store(c, state);
    return bytes;
}

} // namespace

int EncodeG726FromLog(G726State *state, uint8_t *out, const uint8_t *logPcm, int samples,
                      G711Law law)
{
    if (!IsReady(state) || !out || !logPcm || samples <= 0)
        return 0;
    // The expanded sample on the 14-bit scale of the coder.
    if (law == G711Law::Alaw)
        return EncodeWith(state, out, samples,
                          [logPcm](int i) { return AlawToLinear(logPcm[i]) >> 2; });
    return EncodeWith(state, out, samples,
                      [logPcm](int i) { return UlawToLinear(logPcm[i]) >> 2; });
}

int DecodeG726ToLog(G726State *state, uint8_t *logPcm, const uint8_t *in, int bytes, G711Law law)
{
    if (law == G711Law::Alaw)
        return DecodeLog<AlawSync>(state, logPcm, in, bytes);
    return DecodeLog<UlawSync>(state, logPcm, in, bytes);
}

} // namespace zrcodec

using namespace zrcodec;

extern "C" {

int InitializeG726(G726State *state, int bitRate)
{
    if (!state || bitRate != 32000)
        return ERR_INVALID_ARG;
    G726Context s{};
    s.yl = kYlReset;
    s.yu = kYuReset;
    for (int16_t &dq : s.dq)
        dq = kFloatZero;
    for (int16_t &sr : s.sr)
        sr = kFloatZero;
    s.bits = kG726CodeWordBits32;
    memcpy(state, &s, sizeof s);
    return ERR_OK;
}

int DecodeG726(G726State *state, int16_t *pcm, const uint8_t *in, int bytes)
{
    if (!IsReady(state) || !pcm || !in || bytes <= 0)
        return 0;
    return DecodeWith(state, in, bytes,
                      [pcm](int n, int sr, const G726Estimate &, int) { pcm[n] = LinearOutput(sr); });
}

int EncodeG726(G726State *state, uint8_t *out, const int16_t *pcm, int samples)
{
    if (!IsReady(state) || !out || !pcm || samples <= 0)
        return 0;
    // The coder works on 14 bits.
    return EncodeWith(state, out, samples, [pcm](int i) { return pcm[i] >> 2; });
}

} // extern "C"
