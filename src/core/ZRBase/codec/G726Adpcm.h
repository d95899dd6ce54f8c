// ITU-T G.726 at 32 kbit/s for one sample: the blocks of the Recommendation's bit-level
// description, under its names (FMULT, QUAN, RECONST, MIX, UPA1, UPA2, UPB, TRANS, TONE ...).
// Every value is kept in the word width the Recommendation gives it, and sums that it takes
// modulo 2^16 wrap here too (through int16_t): that is what makes the coder bit-exact.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <bit>

#include "G711Law.h"
#include "G726Internal.h"

namespace zrcodec {

// LIMB: the scale factor y stays within 1.06 and 10 in the log domain (units of 1/512); yl
// carries it with 6 more fraction bits. LIMC: |a2| stays within 0.75 (units of 1/16384).
inline constexpr int kYuMin = 544;
inline constexpr int kYuMax = 5120;
inline constexpr int kA2Limit = 12288;

// The reset state starts from the smallest scale factor; 32 is the floating format of +0.
inline constexpr int32_t kYlReset = kYuMin << 6;
inline constexpr int16_t kYuReset = kYuMin;
inline constexpr int16_t kFloatZero = 0x20;

// Quantizer and adaptation tables of G.726 Table 7 (32 kbit/s), by code-word magnitude |I|,
// in the bit-level units of the description: decision levels and outputs of log2|d| - y
// times 128, W(I) and F(I) times 512 (the unit of the scale factor y).
inline constexpr std::array<int, 7> kQuantizerDecision = {-124, 80, 178, 246, 300, 349, 400};
inline constexpr std::array<int, 8> kDqlnByMagnitude = {-2048, 4, 135, 213, 273, 323, 373, 425};
inline constexpr std::array<int, 8> kWByMagnitude = {-384, 576,  1312,  2048,
                                                     3584, 6336, 11360, 35904};
inline constexpr std::array<int, 8> kFByMagnitude = {0, 0, 0, 0x200, 0x200, 0x200, 0x600, 0xE00};

// The same, by code word: 0..7 are the positive magnitudes, 8..15 the negative ones from the
// largest down (one's complement), so the look-up needs no sign handling.
struct G726CodeEntry {
    int32_t dqln;
    int32_t w;
    int32_t f;
};
inline constexpr auto kG726ByCode = [] {
    std::array<G726CodeEntry, 16> table{};
    for (int code = 0; code < 16; ++code) {
        const int magnitude = code < 8 ? code : 15 - code;
        table[code] = {kDqlnByMagnitude[magnitude], kWByMagnitude[magnitude],
                       kFByMagnitude[magnitude]};
    }
    return table;
}();

inline int BitWidth(int value)
{
    return std::bit_width(static_cast<unsigned>(value));
}

// FLOATA / FLOATB: sign and 15-bit magnitude to the floating format; magnitude 0 has the
// mantissa 32 (0x20 for +0, 0xFC20 for -0).
inline int16_t ToFloat(bool negative, int magnitude)
{
    const int exp = BitWidth(magnitude);
    const int mant = magnitude == 0 ? 32 : (magnitude << 6) >> exp;
    return static_cast<int16_t>((exp << 6) + mant - (negative ? 0x400 : 0));
}

// The predictor's eight taps side by side: lanes 0..5 are the zero predictor's (b1..b6 with
// dq delayed 1..6), lanes 6..7 the pole predictor's (a1, a2 with sr delayed 1..2). GCC's
// vector extensions keep one source for every target; on x86-64 these are SSE2 registers.
// Where the target has no vector registers (32-bit x86 without SSE), GCC notes that vectors are
// passed differently; these helpers are all inlined and never cross an ABI boundary. GCC gives
// that note late, at the end of the translation unit, but checks it against the helper's own
// line, so silencing it for this header's helpers alone suffices.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

using Taps = int16_t __attribute__((vector_size(16)));
using TapsUnsigned = uint16_t __attribute__((vector_size(16)));
using Quad = int32_t __attribute__((vector_size(16)));
using QuadUnsigned = uint32_t __attribute__((vector_size(16)));
using QuadFloat = float __attribute__((vector_size(16)));

// The coder's state while a buffer is coded, unpacked from G726Context. a1 and a2 are also
// kept apart from the taps because their update is scalar and on the critical path.
struct G726Coder {
    Taps coef; // b1..b6, a1, a2
    Taps hist; // dq1..dq6, sr1, sr2, floating format
    int32_t yl;
    int yu;
    int dms;
    int dml;
    int ap;
    int a1;
    int a2;
    int pk1;
    int pk2;
    bool td;
};

// The scale factors, ap and a2 are taken within the ranges the coder keeps them in (a no-op for
// every state it produced), so that words that never held a state, a caller's mistake, give
// wrong samples but never shifts out of range.
inline G726Coder Unpack(const G726Context &s)
{
    G726Coder c;
    c.yl = std::clamp<int32_t>(s.yl, kYuMin << 6, kYuMax << 6);
    c.yu = std::clamp<int>(s.yu, kYuMin, kYuMax);
    c.dms = s.dms;
    c.dml = s.dml;
    c.ap = std::clamp<int>(s.ap, 0, 512);
    c.a1 = s.a[0];
    c.a2 = std::clamp<int>(s.a[1], -kA2Limit, kA2Limit);
    c.coef = Taps{s.b[0], s.b[1], s.b[2], s.b[3], s.b[4], s.b[5], s.a[0],
                  static_cast<int16_t>(c.a2)};
    c.hist = Taps{s.dq[0], s.dq[1], s.dq[2], s.dq[3], s.dq[4], s.dq[5], s.sr[0], s.sr[1]};
    c.pk1 = s.pk[0];
    c.pk2 = s.pk[1];
    c.td = s.td != 0;
    return c;
}

inline void Pack(const G726Coder &c, G726Context &s)
{
    for (int i = 0; i < 6; ++i) {
        s.b[i] = c.coef[i];
        s.dq[i] = c.hist[i];
    }
    s.sr[0] = c.hist[6];
    s.sr[1] = c.hist[7];
    s.yl = c.yl;
    s.yu = static_cast<int16_t>(c.yu);
    s.dms = static_cast<int16_t>(c.dms);
    s.dml = static_cast<int16_t>(c.dml);
    s.ap = static_cast<int16_t>(c.ap);
    s.a[0] = static_cast<int16_t>(c.a1);
    s.a[1] = static_cast<int16_t>(c.a2);
    s.pk[0] = static_cast<int16_t>(c.pk1);
    s.pk[1] = static_cast<int16_t>(c.pk2);
    s.td = c.td;
}

inline Taps Splat(int16_t v)
{
    return Taps{v, v, v, v, v, v, v, v};
}

inline Quad WidenLow(Taps v)
{
    return (Quad)__builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3) >> 16;
}

inline Quad WidenHigh(Taps v)
{
    return (Quad)__builtin_shufflevector(v, v, 4, 4, 5, 5, 6, 6, 7, 7) >> 16;
}

// FMULT on four taps: a coefficient's top 14 bits `an` times a delayed signal `srn` in the
// floating format, with the Recommendation's 6-bit mantissas and rounding. The exponent and
// the normalised mantissa of |an| (13 bits) are read off its single-precision value, and the
// product's final scaling by 2^(exponents - 19), truncated, is done by adding to the exponent
// field of the mantissa product converted to float: no per-lane shifts needed. Every value
// converted is an integer below 2^24, so each float is exact and so is the result.
inline Quad Fmult(Quad an, Quad srn)
{
    const Quad anmag = an > 0 ? an : (-an) & 0x1FFF;
    const QuadUnsigned bits = (QuadUnsigned) __builtin_convertvector(anmag, QuadFloat);
    // Bit count of anmag (0 for 0), and its top six bits (32 for 0, as the Recommendation has).
    const Quad anexp = bits == 0 ? 0 : (Quad)(bits >> 23) - 126;
    const Quad anmant = (Quad)(((bits >> 18) & 0x1F) | 0x20);
    const Quad srnexp = (srn >> 6) & 0x0F;
    const Quad srnmant = srn & 0x3F;
    // Both mantissas are below 64: one 16-bit multiply per lane gives the product.
    const Quad product = (Quad)((Taps)anmant * (Taps)srnmant);
    // At least (32 * 32 + 48) >> 4, so never 0 and always a normal float.
    const Quad wanmant = (product + 0x30) >> 4;
    const QuadUnsigned scaled = (QuadUnsigned) __builtin_convertvector(wanmant, QuadFloat) +
                                ((QuadUnsigned)(anexp + srnexp - 19) << 23);
    const Quad wanmag = __builtin_convertvector((QuadFloat)scaled, Quad) & 0x7FFF;
    const Quad negative = (an ^ srn) >> 31;
    return (wanmag ^ negative) - negative;
}

// The signal estimate of one sample: the zero predictor's part alone (SEZI) and the
// whole estimate (SE), with the scale factor (Y) of the same sample.
struct G726Estimate {
    int sezi;
    int se;
    int y;
};

[[gnu::always_inline]] inline G726Estimate Estimate(const G726Coder &c)
{
    const Taps an = c.coef >> 2;
    const Quad low = Fmult(WidenLow(an), WidenLow(c.hist));
    const Quad high = Fmult(WidenHigh(an), WidenHigh(c.hist));
    // ACCUM, modulo 2^16.
    Quad zero = low + __builtin_shufflevector(high, Quad{}, 0, 1, 4, 4);
    zero += __builtin_shufflevector(zero, zero, 2, 3, 0, 1);
    zero += __builtin_shufflevector(zero, zero, 1, 0, 3, 2);
    const int16_t sezi = static_cast<int16_t>(zero[0]);
    const int16_t sei = static_cast<int16_t>(sezi + high[2] + high[3]);
    // LIMA and MIX: y = al * yu + (1 - al) * yl, with al = ap / 4 limited to 1 (64).
    const int al = std::min(c.ap >> 2, 64);
    const int ylShort = c.yl >> 6;
    const int dif = c.yu - ylShort;
    const int prodm = (std::abs(dif) * al) >> 6;
    const int y = ylShort + (dif < 0 ? -prodm : prodm);
    return {sezi, sei >> 1, y};
}

// LOG, SUBTB and QUAN: the code word for the difference signal d.
inline int Quantize(int d, int y)
{
    const int dqm = std::abs(d);
    const int exp = BitWidth(dqm >> 1);
    const int mant = ((dqm << 7) >> exp) & 0x7F;
    const int16_t dln = static_cast<int16_t>((exp << 7) + mant - (y >> 2));
    int magnitude = 0;
    for (int level : kQuantizerDecision)
        magnitude += dln >= level;
    if (d < 0)
        return 15 - magnitude;
    // 15 levels: the lowest interval of either sign goes out as 1111, so 0000 is never sent.
    return magnitude == 0 ? 15 : magnitude;
}

// The quantised difference signal in sign and magnitude, as RECONST, ADDA and ANTILOG give it.
struct G726Difference {
    bool negative;
    int magnitude;
};

inline G726Difference Reconstruct(int code, int y)
{
    const int dql = static_cast<int16_t>(kG726ByCode[code].dqln + (y >> 2));
    // A negative log magnitude stands for 0; the antilog of max(dql, 0) keeps the shift in range.
    const int dqlPositive = std::max(dql, 0);
    const int dex = (dqlPositive >> 7) & 0x0F;
    const int dqt = 128 + (dqlPositive & 0x7F);
    const int magnitude = (dqt << 7) >> (14 - dex);
    return {(code & 8) != 0, dql < 0 ? 0 : magnitude};
}

// Everything after the code word is known, common to encoder and decoder: ADDB gives the
// reconstructed signal SR, returned; then the adaptation of the scale factor, the predictor,
// the tone detector and the speed control, in the order the Recommendation's delays imply.
[[gnu::always_inline]] inline int Adapt(G726Coder &c, int code, const G726Estimate &e,
                                        const G726Difference &dq)
{
    const int dqs = dq.negative ? -dq.magnitude : dq.magnitude;
    const int16_t sr = static_cast<int16_t>(e.se + dqs);
    const int16_t dqsez = static_cast<int16_t>(dqs + (e.sezi >> 1));
    const G726CodeEntry &entry = kG726ByCode[code];

    // TRANS: a transition from a tone (modem) is a large difference signal while td is set;
    // the threshold is 0.75 times yl taken to the linear domain, limited to 31 << 10.
    const int ylint = c.yl >> 15;
    const int ylfrac = (c.yl >> 10) & 0x1F;
    const int thr = ylint > 9 ? 31 << 10 : (32 + ylfrac) << ylint;
    const int dqthr = (thr + (thr >> 1)) >> 1;
    const bool tr = c.td && dq.magnitude > dqthr;

    // FUNCTW, FILTD, LIMB, FILTE.
    c.yu = std::clamp(e.y + ((entry.w - e.y) >> 5), kYuMin, kYuMax);
    c.yl += c.yu + ((-c.yl) >> 6);

    const int pk0 = dqsez < 0 ? 1 : 0;
    int a2p = 0;
    if (tr) {
        // TRIGA, TRIGB: a tone has ended; the predictor starts afresh.
        c.coef = Taps{};
        c.a1 = c.a2 = 0;
    } else {
        const int pks1 = pk0 ^ c.pk1;
        const int nonzero = dqsez != 0;
        // UPA2 and LIMC: a2 leaks, and follows the sign agreement of the partially
        // reconstructed signal with its delayed values, through f(a1).
        a2p = c.a2 - (c.a2 >> 7);
        const int fa1 = pks1 ? c.a1 : -c.a1;
        const int gain = std::clamp(fa1 >> 5, -256, 255) + ((pk0 ^ c.pk2) ? -128 : 128);
        a2p = nonzero ? std::clamp(a2p + gain, -kA2Limit, kA2Limit) : a2p;
        // UPA1 and LIMD.
        const int a1ul = 15360 - a2p;
        const int a1 = c.a1 - (c.a1 >> 8) + (nonzero ? (pks1 ? -192 : 192) : 0);
        c.a1 = std::clamp(a1, -a1ul, a1ul);
        c.a2 = a2p;
        // UPB and XOR, on all taps at once (the pole lanes are then overwritten): the zero
        // coefficients leak and step by 1/256 towards the sign agreement of dq with its delayed
        // values, when dq is not 0. Sums wrap at 16 bits.
        const Taps differ = (c.hist >> 15) ^ Splat(dq.negative ? -1 : 0);
        const Taps step = ((differ & -256) + 128) & Splat(dq.magnitude != 0 ? -1 : 0);
        const Taps b =
            (Taps)((TapsUnsigned)c.coef - (TapsUnsigned)(c.coef >> 8) + (TapsUnsigned)step);
        c.coef = (b & Taps{-1, -1, -1, -1, -1, -1, 0, 0}) |
                 Taps{0, 0, 0, 0, 0, 0, static_cast<int16_t>(c.a1), static_cast<int16_t>(c.a2)};
    }

    // DELAY of dq and sr, with FLOATA and FLOATB, and of pk. -32768 has no 15-bit magnitude:
    // it goes as -0.
    const Taps delayed = __builtin_shufflevector(Taps{}, c.hist, 0, 8, 9, 10, 11, 12, 13, 14);
    const int16_t dqFloat = ToFloat(dq.negative, dq.magnitude);
    const int16_t srFloat = ToFloat(sr < 0, std::abs(int{sr}) & 0x7FFF);
    c.hist = (delayed & Taps{0, -1, -1, -1, -1, -1, 0, -1}) |
             Taps{dqFloat, 0, 0, 0, 0, 0, srFloat, 0};
    c.pk2 = c.pk1;
    c.pk1 = pk0;

    // TONE: a2 near its lower limit means little correlation between samples: a modem tone.
    c.td = !tr && a2p < -11776;

    // FILTA, FILTB, SUBTC, FILTC: the speed-control parameter ap follows how far the short-
    // and long-term means of F(I) differ, and tends to 2 (fast) on tones and small signals.
    c.dms += (entry.f - c.dms) >> 5;
    c.dml += ((entry.f << 2) - c.dml) >> 7;
    const bool fast = e.y < 1536 || c.td || std::abs((c.dms << 2) - c.dml) >= (c.dml >> 3);
    c.ap = tr ? 256 : c.ap + ((fast ? 0x200 - c.ap : -c.ap) >> 4);
    return sr;
}

[[gnu::always_inline]] inline int DecodeSample(G726Coder &c, int code, G726Estimate &e)
{
    e = Estimate(c);
    return Adapt(c, code, e, Reconstruct(code, e.y));
}

// `sl` is the input on the 14-bit scale.
[[gnu::always_inline]] inline int EncodeSample(G726Coder &c, int sl)
{
    const G726Estimate e = Estimate(c);
    const int code = Quantize(static_cast<int16_t>(sl - e.se), e.y);
    Adapt(c, code, e, Reconstruct(code, e.y));
    return code;
}

// SYNC: the log-PCM code of the reconstructed signal, moved one step towards the value that
// makes an encoder in tandem re-quantise it to the received code word. `Compress` and
// `Expand` are the law's converters on the 16-bit scale; `Lower` and `Higher` its next code
// below and above.
template <typename Law>
inline uint8_t SynchronousAdjust(int sr, const G726Estimate &e, int code)
{
    const uint8_t sp = Law::Compress(sr);
    const int dx = static_cast<int16_t>((Law::Expand(sp) >> 2) - e.se);
    const int id = Quantize(dx, e.y);
    if (id == code)
        return sp;
    // Codes in the order of the values they stand for: 8 (most negative) .. 15, 0 .. 7.
    return (id ^ 8) > (code ^ 8) ? Law::Lower(sp) : Law::Higher(sp);
}

struct AlawSync {
    static uint8_t Compress(int sr)
    {
        // A-law carries 13 bits: sr is on the 14-bit scale. -32768 has no magnitude in
        // sign-magnitude arithmetic and goes as the smallest negative value.
        return LinearToAlaw(((sr == -32768 ? -1 : sr) >> 1) << 3);
    }
    static int Expand(uint8_t code) { return AlawToLinear(code); }
    // One step down and up the A-law scale (even bits inverted; sign bit 1 for positive):
    // from the smallest positive code (0xD5) down is the smallest negative (0x55), and the
    // extremes 0x2A and 0xAA stay.
    static uint8_t Lower(uint8_t sp)
    {
        if (sp & 0x80)
            return sp == 0xD5 ? 0x55 : static_cast<uint8_t>(((sp ^ 0x55) - 1) ^ 0x55);
        return sp == 0x2A ? 0x2A : static_cast<uint8_t>(((sp ^ 0x55) + 1) ^ 0x55);
    }
    static uint8_t Higher(uint8_t sp)
    {
        if (sp & 0x80)
            return sp == 0xAA ? 0xAA : static_cast<uint8_t>(((sp ^ 0x55) + 1) ^ 0x55);
        return sp == 0x55 ? 0xD5 : static_cast<uint8_t>(((sp ^ 0x55) - 1) ^ 0x55);
    }
};

struct UlawSync {
    static uint8_t Compress(int sr) { return LinearToUlaw((sr == -32768 ? 0 : sr) * 4); }
    static int Expand(uint8_t code) { return UlawToLinear(code); }
    // One step down and up the µ-law scale (complemented; 0x80 most positive, 0x00 most
    // negative). Both zeros (0xFF, 0x7F) stand for 0, so a step from one zero skips the other.
    static uint8_t Lower(uint8_t sp)
    {
        if (sp & 0x80)
            return sp == 0xFF ? 0x7E : static_cast<uint8_t>(sp + 1);
        return sp == 0x00 ? 0x00 : static_cast<uint8_t>(sp - 1);
    }
    static uint8_t Higher(uint8_t sp)
    {
        if (sp & 0x80)
            return sp == 0x80 ? 0x80 : static_cast<uint8_t>(sp - 1);
        return sp == 0x7F ? 0xFE : static_cast<uint8_t>(sp + 1);
    }
};

#pragma GCC diagnostic pop

} // namespace zrcodec
