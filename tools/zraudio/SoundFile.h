// Sound files of the tool: any layout libsndfile reads, brought to the module's 8000 Hz mono
// as it is read, and WAV files written from generated audio.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

// Reads a sound file in blocks, mixes its channels down to mono and resamples to 8000 Hz as
// it goes: the whole file is never in memory, and the first samples come at once.
class SoundReader {
public:
    SoundReader();
    ~SoundReader();
    SoundReader(const SoundReader &) = delete;
    SoundReader &operator=(const SoundReader &) = delete;

    // `path` "-" is standard input. False with `error` set when it cannot be read as audio.
    bool Open(const std::string &path, std::string &error);
    // Up to `count` samples at 8000 Hz; fewer only at the end. False with `error` set when
    // the file could not be read on or resampled.
    bool Read(std::vector<int16_t> &samples, size_t count, std::string &error);
    // The sound's length, 0 when the file does not say (a stream on standard input).
    double Seconds() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// True when libsndfile can open `path`; otherwise false with `error` set.
bool CanReadSoundFile(const std::string &path, std::string &error);

// Writes 8000 Hz mono samples as a WAV file in 16-bit PCM, or A-law / µ-law when `codecId` is
// CODEC_PCMA / CODEC_PCMU.
bool WriteWavFile(const std::string &path, const std::vector<int16_t> &samples, uint16_t codecId, std::string &error);
