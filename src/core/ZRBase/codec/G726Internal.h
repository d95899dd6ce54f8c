// ITU-T G.726 inside the base library: the layout of the nineteen state words, and the coder
// variant that interworks with log PCM (A-law or µ-law samples in, log-PCM samples out with
// the synchronous coding adjustment), as the Recommendation's own conformance sequences
// exercise it. Not part of the public header; the tests reach it through the shared library.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ZRBase/ZRBaseExport.h"
#include "ZRBase/ZRCodec.h"

namespace zrcodec {

// The state as it lies in G726State, in memory order; two 16-bit fields share a word:
//   word 0       yl      locked (slow) scale factor, 19 bits, so a word of its own
//   word 1       bits    code-word size in bits: 0 before InitializeG726, 4 after (public)
//   word 2       yu, dms unlocked (fast) scale factor; short-term mean of F(I)
//   word 3       dml, ap long-term mean of F(I); speed-control parameter
//   word 4       a[2]    pole-predictor coefficients a1, a2
//   words 5..7   b[6]    zero-predictor coefficients b1..b6
//   words 8..10  dq[6]   quantised difference signal, delayed 1..6, floating format
//   word 11      sr[2]   reconstructed signal, delayed 1..2, floating format
//   word 12      pk[2]   sign of the partially reconstructed signal, delayed 1..2
//   word 13      td      tone detected (1) or not (0)
//   words 14..18 reserved, zero
// The floating format is the Recommendation's: sign, 4-bit exponent, 6-bit mantissa, held in
// a 16-bit word with the sign extended from bit 10.
struct G726Context {
    int32_t yl;
    int32_t bits;
    int16_t yu;
    int16_t dms;
    int16_t dml;
    int16_t ap;
    int16_t a[2];
    int16_t b[6];
    int16_t dq[6];
    int16_t sr[2];
    int16_t pk[2];
    int32_t td;
    int32_t reserved[5];
};
static_assert(sizeof(G726Context) == sizeof(G726State), "the context fills the nineteen words");
static_assert(offsetof(G726Context, bits) == 1 * sizeof(int32_t), "word 1 is the code size");
static_assert(offsetof(G726Context, yu) == 2 * sizeof(int32_t), "layout as documented");
static_assert(offsetof(G726Context, a) == 4 * sizeof(int32_t), "layout as documented");
static_assert(offsetof(G726Context, dq) == 8 * sizeof(int32_t), "layout as documented");
static_assert(offsetof(G726Context, pk) == 12 * sizeof(int32_t), "layout as documented");
static_assert(offsetof(G726Context, td) == 13 * sizeof(int32_t), "layout as documented");

enum class G711Law { Alaw, Ulaw };

// As EncodeG726, with one A-law or µ-law byte per sample as input.
ZRBASE_API int EncodeG726FromLog(G726State *state, uint8_t *out, const uint8_t *logPcm, int samples,
                                 G711Law law);
// As DecodeG726, writing one A-law or µ-law byte per sample. The synchronous coding adjustment
// nudges each output code by one step where needed so that a G.726 encoder in tandem would
// reproduce the received code word: what keeps tandem ADPCM-PCM-ADPCM links free of
// accumulating distortion.
ZRBASE_API int DecodeG726ToLog(G726State *state, uint8_t *logPcm, const uint8_t *in, int bytes,
                               G711Law law);

} // namespace zrcodec
