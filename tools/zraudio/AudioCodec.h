// Codec names of the command line and the conversions between linear samples and packet
// payloads, through the base library's codecs.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "ModuleFormat.h"
#include "ZRBase/ZRCodec.h"

struct AudioCodec {
    const char *name;
    uint16_t id;
    // Payload bytes of one live packet (kLivePacketSamples samples).
    uint32_t packetBytes;

    // Payload bytes of a second of sound, a whole number for every codec.
    uint32_t BytesPerSecond() const { return packetBytes * kModuleRate / kLivePacketSamples; }
};

// The codecs of the command line, as "|"-separated names: each command's help, its usage errors
// and the shell completion (which reads the help) name them as they stand here. Capture and
// loopback record what the capture service encodes; play feeds the playback service, which
// decodes G.726-32 too.
constexpr const char *kRecordedCodecs = "pcma|pcmu|pcm";
constexpr const char *kPlayedCodecs = "pcma|pcmu|pcm|g726";

// Null for an unknown name, or one that `allowed` (one of the lists above) does not hold.
const AudioCodec *FindCodec(const std::string &name, const char *allowed);

// What a file name says of its bytes, by its extension (any case): Named for the raw codec
// names (.al/.alaw A-law, .ul/.ulaw/.mu mu-law, .g726 G.726-32, .pcm/.s16 16-bit PCM, with
// `codec` set), Unnamed for .raw (raw, codec not said), NotRaw for anything else.
enum class RawName { NotRaw, Unnamed, Named };
RawName RawNameOf(const std::string &path, const AudioCodec **codec);

// Whether a name ends in .wav (any case): how the file player tells a WAV file, which it
// converts, from an MP3 file, so ".wav" alone counts too.
bool IsWavName(const std::string &path);

// Linear samples to payload bytes and back. The G.726 state carries across calls; without one,
// G.726 payloads decode to nothing.
std::vector<uint8_t> EncodeSamples(const AudioCodec &codec, const int16_t *pcm, size_t samples, G726State *state);
std::vector<int16_t> DecodePayload(uint16_t codecId, const uint8_t *data, size_t bytes, G726State *state = nullptr);
