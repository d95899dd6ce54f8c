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

// Null for an unknown name. `allowed` lists the names a subcommand takes.
const AudioCodec *FindCodec(const std::string &name, const std::vector<std::string> &allowed);
std::string CodecList(const std::vector<std::string> &allowed);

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
