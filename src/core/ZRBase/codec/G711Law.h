// ITU-T G.711 for one sample, as constexpr helpers: the buffer codecs build their tables from
// these (the decoding ones at compile time, the 64 Ki-entry encoding ones when the library
// loads), and G.726 uses them for its log-PCM interworking. Linear samples are on the 16-bit
// scale (A-law carries 13 bits of it, µ-law 14); the encoders also take values beyond 16 bits,
// which they clip to the largest code, because the G.726 synchronous coding adjustment
// compresses a reconstructed signal that can reach 18 bits.
#pragma once

#include <stdint.h>

#include <bit>

namespace zrcodec {

// Even bits of every A-law code are inverted on the line (G.711 Table 1a).
inline constexpr int kAlawInvertMask = 0x55;
// µ-law codes are sent complemented, and the magnitude is biased by 33 (on the 14-bit scale,
// 0x84 on the 16-bit one) so that every segment boundary falls on a power of two.
inline constexpr int kUlawBias = 0x84;

// Segment of a biased or scaled magnitude whose segment 0 ends at 256: 0..7, 8 and above
// mean out of range.
constexpr int SegmentOf(uint32_t magnitude)
{
    return std::bit_width(magnitude | 0xFF) - 8;
}

constexpr uint8_t LinearToAlaw(int32_t linear)
{
    // Decision intervals are symmetric about -1/2 on the 13-bit scale, so a negative sample
    // is quantised by its one's complement.
    const int mask = linear >= 0 ? (0x80 | kAlawInvertMask) : kAlawInvertMask;
    const uint32_t magnitude = static_cast<uint32_t>(linear >= 0 ? linear : ~linear);
    const int seg = SegmentOf(magnitude);
    if (seg >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    // Segments 0 and 1 share one step size.
    const int shift = seg == 0 ? 4 : seg + 3;
    return static_cast<uint8_t>(((seg << 4) | ((magnitude >> shift) & 0x0F)) ^ mask);
}

constexpr int16_t AlawToLinear(uint8_t code)
{
    const int value = code ^ kAlawInvertMask;
    const int seg = (value >> 4) & 0x07;
    // Each code decodes to the middle of its decision interval.
    int magnitude = ((value & 0x0F) << 4) + 8;
    if (seg != 0)
        magnitude = (magnitude + 0x100) << (seg - 1);
    return static_cast<int16_t>((value & 0x80) ? magnitude : -magnitude);
}

constexpr uint8_t LinearToUlaw(int32_t linear)
{
    // Sign and magnitude, so that -x codes exactly as x with the sign bit cleared.
    const int mask = linear >= 0 ? 0xFF : 0x7F;
    const uint32_t biased = static_cast<uint32_t>(linear >= 0 ? kUlawBias + int64_t{linear}
                                                              : kUlawBias - int64_t{linear});
    const int seg = SegmentOf(biased);
    if (seg >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    return static_cast<uint8_t>(((seg << 4) | ((biased >> (seg + 3)) & 0x0F)) ^ mask);
}

constexpr int16_t UlawToLinear(uint8_t code)
{
    const int value = static_cast<uint8_t>(~code);
    const int biased = (((value & 0x0F) << 3) + kUlawBias) << ((value >> 4) & 0x07);
    return static_cast<int16_t>((value & 0x80) ? kUlawBias - biased : biased - kUlawBias);
}

} // namespace zrcodec
