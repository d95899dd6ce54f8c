/// @file
/// Result codes, codec ids, frame types and events shared by the base library, the module and
/// its hosts.
#pragma once

#include <stdint.h>

/// Results of the operations: 0 for success, a negative code for a failure. Where each comes
/// from is said at each operation; no operation reports anything else, and no exception leaves
/// the module or the base library.
enum : int32_t {
    /// Success.
    ERR_OK = 0,
    /// The operation failed: no memory, a refusal of the device, a pair attached twice.
    ERR_FAIL = -1,
    /// An argument was refused (null, out of range, a packet that is not audio); nothing changed.
    ERR_INVALID_ARG = -4,
    /// Not now: no source plays, or not this one (IZRAudioPlay::InputData); nothing changed.
    ERR_NOT_READY = -7,
    /// The object has no such operation; nothing changed.
    ERR_NOT_SUPPORTED = -10,
};

/// Codec ids carried in packets (CPacket::FrameGetCodec): what a payload holds.
enum : uint16_t {
    CODEC_PCMA = 4,  ///< G.711 A-law, one byte a sample.
    CODEC_PCMU = 5,  ///< G.711 mu-law, one byte a sample.
    CODEC_MP3 = 7,   ///< MPEG audio Layer III, as a file player cuts it: not in whole frames.
    CODEC_PCM = 9,   ///< 16-bit signed linear, little-endian.
    CODEC_G726 = 13, ///< G.726 at 32 kbit/s, two code words a byte, the first in the four low bits.
};

/// Frame types (CPacket::FrameSetType): the module plays and sends only audio frames.
enum : uint8_t {
    FRAME_TYPE_NONE = 0,  ///< No type yet: what CPacket::FrameInit leaves.
    FRAME_TYPE_VIDEO = 2, ///< A video frame; the module takes none.
    FRAME_TYPE_AUDIO = 3, ///< An audio frame.
};

/// Signal events: the `nEvent` a handler is called with.
enum : uint32_t {
    /// A packet of capture or of a file player: the handler's first parameter is the CPacket,
    /// the module's until the handler returns; the second is null.
    EVENT_AUDIO_FRAME = 2106,
};

/// The timeout of a wait without limit (CZRMutex::Enter, CZRThread::GetMessageW), the value of the
/// platform's INFINITE.
inline constexpr uint32_t kZRWaitForever = 0xFFFFFFFFu;
