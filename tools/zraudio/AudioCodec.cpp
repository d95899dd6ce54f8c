/*
 * Maps codec names and file extensions to entries of one static table, and converts between 16-bit
 * samples and payload bytes. FindCodec and RawNameOf hand out pointers into that table, so callers
 * may compare two results by address and keep them. The conversions size their output from the
 * codec's bits per sample and give an empty vector for empty input or an unknown id.
 */
#include "AudioCodec.h"

#include <string.h>
#include <strings.h>

#include "ZRBase/ZRTypes.h"

namespace {

// A byte a sample for G.711, two for PCM, four bits for G.726-32.
constexpr AudioCodec kCodecs[] = {
    {"pcma", CODEC_PCMA, kLivePacketSamples},
    {"pcmu", CODEC_PCMU, kLivePacketSamples},
    {"pcm", CODEC_PCM, 2 * kLivePacketSamples},
    {"g726", CODEC_G726, kLivePacketSamples / 2},
};

struct Extension {
    const char *suffix;
    const char *codec;
};
// Each codec here must also be a name in kCodecs: RawNameOf sets `codec` only when its search of
// that table finds the name.
constexpr Extension kRawExtensions[] = {{".al", "pcma"},  {".alaw", "pcma"}, {".ul", "pcmu"}, {".ulaw", "pcmu"},
                                        {".mu", "pcmu"},  {".g726", "g726"}, {".pcm", "pcm"}, {".s16", "pcm"}};

bool EndsWithNoCase(const std::string &text, const char *suffix, bool bWhole = false)
{
    size_t n = strlen(suffix);
    // The size test comes first because the subtraction would wrap for a name shorter than the
    // suffix. Without bWhole a bare ".al" does not count, while "a.al" does.
    return (text.size() > n || (bWhole && text.size() == n)) && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

} // namespace

bool IsWavName(const std::string &path) { return EndsWithNoCase(path, ".wav", true); }

RawName RawNameOf(const std::string &path, const AudioCodec **codec)
{
    for (const Extension &e : kRawExtensions) {
        if (EndsWithNoCase(path, e.suffix)) {
            for (const AudioCodec &c : kCodecs) {
                if (strcmp(c.name, e.codec) == 0)
                    *codec = &c;
            }
            return RawName::Named;
        }
    }
    return EndsWithNoCase(path, ".raw") ? RawName::Unnamed : RawName::NotRaw;
}

const AudioCodec *FindCodec(const std::string &name, const char *allowed)
{
    // Bars around both sides let only whole names match: "pc" is looked up as "|pc|", which
    // "|pcma|pcmu|pcm|" does not hold.
    const std::string list = std::string("|") + allowed + "|";
    if (name.empty() || list.find("|" + name + "|") == std::string::npos)
        return nullptr;
    for (const AudioCodec &codec : kCodecs) {
        if (name == codec.name)
            return &codec;
    }
    return nullptr;
}

std::vector<uint8_t> EncodeSamples(const AudioCodec &codec, const int16_t *pcm, size_t samples, G726State *state)
{
    std::vector<uint8_t> out;
    if (samples == 0)
        return out;
    int n = static_cast<int>(samples);
    switch (codec.id) {
    case CODEC_PCMA:
        out.resize(samples);
        EncodeAudioPCMA(pcm, n, out.data());
        break;
    case CODEC_PCMU:
        out.resize(samples);
        EncodeAudioPCMU(pcm, n, out.data());
        break;
    case CODEC_PCM:
        out.resize(samples * 2);
        memcpy(out.data(), pcm, samples * 2);
        break;
    case CODEC_G726:
        // Two samples share a byte, so 320 samples reserve 160 bytes; the encoder's own count then
        // sets the final size.
        out.resize(samples / 2);
        out.resize(static_cast<size_t>(EncodeG726(state, out.data(), pcm, n)));
        break;
    default:
        break;
    }
    return out;
}

std::vector<int16_t> DecodePayload(uint16_t codecId, const uint8_t *data, size_t bytes, G726State *state)
{
    std::vector<int16_t> out;
    if (bytes == 0)
        return out;
    int n = static_cast<int>(bytes);
    switch (codecId) {
    case CODEC_PCMA:
        out.resize(bytes);
        DecodeAudioPCMA(data, n, out.data());
        break;
    case CODEC_PCMU:
        out.resize(bytes);
        DecodeAudioPCMU(data, n, out.data());
        break;
    case CODEC_PCM:
        // Rounds down, and the copy uses the rounded size: 5 bytes give 2 samples and the last
        // byte is dropped.
        out.resize(bytes / 2);
        memcpy(out.data(), data, out.size() * 2);
        break;
    case CODEC_G726:
        if (state) {
            out.resize(bytes * 2);
            out.resize(static_cast<size_t>(DecodeG726(state, out.data(), data, n)));
        }
        break;
    default:
        break;
    }
    return out;
}
