/// @file
/// Audio codecs as pure functions over buffers. Samples are 16-bit signed linear PCM.
///
/// What the module uses to encode capture and decode playback, for a host that converts
/// between them and linear sound itself: G.711 (A-law and µ-law) and G.726 at 32 kbit/s, the
/// same functions, bit for bit; and the WAV to MP3 converter of the file players. C functions,
/// the same in every view. Each works only on the buffers it is given: any thread may call it,
/// and a G.726 state belongs to one stream.
#pragma once

#include <stdint.h>

#include "ZRBase/ZRBaseExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/// ITU-T G.711 A-law: `samples` samples of `pcm` into as many bytes at `out`.
///
/// One byte per sample; each of the four G.711 functions returns the count produced (samples
/// for decode), 0 for a null buffer or a count of 0 or less.
/// @return The bytes written, `samples`.
ZRBASE_API int EncodeAudioPCMA(const int16_t *pcm, int samples, uint8_t *out);
/// ITU-T G.711 µ-law: `samples` samples of `pcm` into as many bytes at `out`.
/// @return The bytes written, `samples`.
ZRBASE_API int EncodeAudioPCMU(const int16_t *pcm, int samples, uint8_t *out);
/// ITU-T G.711 A-law: `bytes` bytes of `in` into as many samples at `pcm`.
/// @return The samples written, `bytes`.
ZRBASE_API int DecodeAudioPCMA(const uint8_t *in, int bytes, int16_t *pcm);
/// ITU-T G.711 µ-law: `bytes` bytes of `in` into as many samples at `pcm`.
/// @return The samples written, `bytes`.
ZRBASE_API int DecodeAudioPCMU(const uint8_t *in, int bytes, int16_t *pcm);

/// ITU-T G.726 state: nineteen 32-bit words whose second word is the code-word size in bits (0
/// before InitializeG726, 4 after it for 32 kbit/s). One state per direction and stream.
typedef struct G726State {
    int32_t words[19]; ///< The coder's variables; of them read only G726CodeWordBits.
} G726State;

/// Prepares `state` for `bitRate` (32000 only). Returns 0, or ERR_INVALID_ARG (-4).
ZRBASE_API int InitializeG726(G726State *state, int bitRate);
/// ITU-T G.726 decoding of `bytes` bytes of `in` into samples at `pcm`.
///
/// Two code words per byte, the first in the four least significant bits (RFC 3551 order).
/// Return the samples written (decode: 2 per byte) and the bytes written (encode: samples / 2,
/// an odd last sample is left out). An uninitialised state gives 0.
ZRBASE_API int DecodeG726(G726State *state, int16_t *pcm, const uint8_t *in, int bytes);
/// ITU-T G.726 encoding of `samples` samples of `pcm` into bytes at `out`, in the order
/// DecodeG726 reads.
/// @return The bytes written: `samples` / 2; 0 for an uninitialised state.
ZRBASE_API int EncodeG726(G726State *state, uint8_t *out, const int16_t *pcm, int samples);

/// Encodes a WAV file (any layout libsndfile reads) as constant-bitrate MP3 at LAME algorithm
/// quality `quality` (0 best .. 9 fastest). The result appears at `mp3Path` whole or not at all:
/// it is written next to it and renamed into place. Returns 0 or a negative code:
/// ERR_INVALID_ARG for null paths or a bad quality, ERR_FAIL for an unreadable input or an
/// encoding or write failure, and for every conversion when LAME or libsndfile, which the first
/// conversion opens (on Linux; the Windows DLL links those beside it), cannot be loaded.
///
/// The file players call it with quality 7 for a WAV file (IZRAudioWavPlay::Start); a host that
/// wants the MP3 elsewhere than "tmp.mp3" in the current folder calls it itself. Conversions of
/// the process run one after the other, each on its caller's thread.
ZRBASE_API int ConvertWav2Mp3(const char *wavPath, const char *mp3Path, int quality);

#ifdef __cplusplus
}

/// The code-word size in bits of a state prepared for 32 kbit/s, the one rate InitializeG726 takes.
inline constexpr int32_t kG726CodeWordBits32 = 4;

/// The code-word size in bits that `state` is prepared for, 0 before InitializeG726: a caller
/// asks this rather than reach into the state's words.
inline int32_t G726CodeWordBits(const G726State &state) { return state.words[1]; }
#endif
