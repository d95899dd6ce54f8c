// Sound files of the tool: any layout libsndfile reads, brought to the module's 8000 Hz mono,
// and WAV files written from captured audio.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Reads `path`, mixes its channels down to mono and resamples to 8000 Hz. Returns false with
// `error` set when the file cannot be read as audio.
bool ReadSoundFile(const std::string &path, std::vector<int16_t> &samples, std::string &error);

// True when libsndfile can open `path`; otherwise false with `error` set.
bool CanReadSoundFile(const std::string &path, std::string &error);

// Writes 8000 Hz mono samples as a WAV file in 16-bit PCM, or A-law / µ-law when `codecId` is
// CODEC_PCMA / CODEC_PCMU.
bool WriteWavFile(const std::string &path, const std::vector<int16_t> &samples, uint16_t codecId, std::string &error);
