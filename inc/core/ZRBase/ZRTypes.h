// Result codes, codec ids, frame types and events shared by the base library, the module and
// its hosts.
#pragma once

#include <stdint.h>

enum : int32_t {
    ERR_OK = 0,
    ERR_FAIL = -1,
    ERR_INVALID_ARG = -4,
    ERR_NOT_READY = -7,
    ERR_NOT_SUPPORTED = -10,
};

// Codec ids carried in packets.
enum : uint16_t {
    CODEC_PCMA = 4,  // G.711 A-law
    CODEC_PCMU = 5,  // G.711 mu-law
    CODEC_MP3 = 7,   // MPEG audio Layer III
    CODEC_PCM = 9,   // 16-bit signed linear, little-endian
    CODEC_G726 = 13, // G.726 at 32 kbit/s
};

// Frame types.
enum : uint8_t {
    FRAME_TYPE_NONE = 0,
    FRAME_TYPE_VIDEO = 2,
    FRAME_TYPE_AUDIO = 3,
};

// Signal events.
enum : uint32_t {
    EVENT_AUDIO_FRAME = 2106,
};

// The timeout of a wait without limit (CZRMutex::Enter, CZRThread::GetMessageW), the value of the
// platform's INFINITE.
inline constexpr uint32_t kZRWaitForever = 0xFFFFFFFFu;
