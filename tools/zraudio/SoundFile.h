// Sound files of the tool: any layout libsndfile reads, brought to the module's 8000 Hz mono
// as it is read, and WAV files written from generated audio.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "ModuleFormat.h"

// The sample formats of raw PCM that `play` reads, as --format names them: signed 8 to 32
// bits (little-endian, and 16-bit big-endian too), unsigned 8-bit and 32-bit float.
constexpr const char *kRawFormats = "s8|u8|s16le|s16be|s24le|s32le|f32le";

// Raw PCM as the command line describes it, which libsndfile then reads as a file's sound.
struct RawLayout {
    int rate = kModuleRate;
    int channels = 1;
    std::string format = "s16le"; // one of kRawFormats
};

// Reads a sound file in blocks, mixes its channels down to mono and resamples to 8000 Hz as
// it goes: the whole file is never in memory, and the first samples come at once.
class SoundReader {
public:
    SoundReader();
    ~SoundReader();
    SoundReader(const SoundReader &) = delete;
    SoundReader &operator=(const SoundReader &) = delete;

    // `path` "-" is standard input; `raw`, when given, says the layout of headerless PCM. False
    // with `error` set when it cannot be read as audio.
    bool Open(const std::string &path, std::string &error, const RawLayout *raw = nullptr);
    // Up to `count` samples at 8000 Hz; fewer only at the end. False with `error` set when
    // the file could not be read on or resampled.
    bool Read(std::vector<int16_t> &samples, size_t count, std::string &error);
    // The sound's length, 0 when the file does not say (a stream on standard input).
    double Seconds() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Whether `name` is one of kRawFormats.
bool IsRawFormat(const std::string &name);

// True when libsndfile can open `path`; otherwise false with `error` set.
bool CanReadSoundFile(const std::string &path, std::string &error);

// Writes 8000 Hz mono samples as a WAV file in 16-bit PCM, or A-law / µ-law when `codecId` is
// CODEC_PCMA / CODEC_PCMU.
bool WriteWavFile(const std::string &path, const std::vector<int16_t> &samples, uint16_t codecId, std::string &error);
