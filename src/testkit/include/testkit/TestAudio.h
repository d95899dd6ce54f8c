// Test audio for the WAV converter: speech-like signals, WAV files made of them, MP3 decoding
// through the mpg123 CLI and a measure of how closely decoded audio follows its source.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// A voiced, speech-like signal: a gliding fundamental with formant-shaped harmonics up to
// `fMaxHz` and a syllable-rate envelope. Voices 0 and 1 differ in pitch and rhythm; each peaks
// near half of full scale.
std::vector<float> SpeechLike(int nVoice, int nRate, double fSeconds, double fMaxHz);

// The highest harmonic frequency SpeechLike should use for a file of `nRate` Hz.
double MaxHzFor(int nRate);

struct ZRWavLayout {
    int nFormat;                    // SF_FORMAT_WAV or SF_FORMAT_WAVEX plus an encoding
    int nRate;                      // Hz
    std::vector<int> vecVoices;     // per channel: the voice it carries, or -1 for silence
    double fSeconds;
    std::vector<int> vecChannelMap; // SF_CHANNEL_MAP_* per channel, or empty for none
};

// Writes the WAV file; false when libsndfile refuses.
bool WriteWav(const std::string &strPath, const ZRWavLayout &layout);
// Writes raw float samples as a mono float WAV file.
bool WriteFloatWav(const std::string &strPath, int nRate, const std::vector<float> &vecSamples);

// Decodes with `mpg123 -q -s` into 16-bit samples, interleaved; false when mpg123 fails.
bool DecodeMp3(const std::string &strMp3Path, std::vector<int16_t> &vecPcm);
// One channel of interleaved 16-bit samples, as floats at full scale 1.
std::vector<float> Channel(const std::vector<int16_t> &vecPcm, int nChannels, int nIndex);

struct ZRSimilarity {
    int nLag = 0;              // decoded samples ahead of the source (encoder and decoder delay)
    double fCorrelation = 0.0; // Pearson correlation at that lag
    double fSnrDb = 0.0;       // after scaling the source to the decoded level
    bool bComplete = false;    // the decoded audio covers the whole source after the lag
};

// Finds the lag (up to `nMaxLag` samples) at which `decoded` best follows `source`.
ZRSimilarity Compare(const std::vector<float> &source, const std::vector<float> &decoded, int nMaxLag);
// Correlation of `source` with `decoded` at a given lag.
double CorrelationAt(const std::vector<float> &source, const std::vector<float> &decoded, int nLag);

std::vector<uint8_t> ReadFile(const std::string &strPath);
