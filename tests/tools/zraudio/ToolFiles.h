// Files the tool tests make and check: generated tones, sound files read back through
// libsndfile, and the tone finder that tells what came out of the sink.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "testkit/ToneMeter.h"

namespace zrtest {

// A sine of `hz` at a peak of `amplitude` (of 1), in 16-bit PCM WAV with every channel alike.
bool WriteToneWav(const std::string &path, int rate, int channels, double seconds, double hz, double amplitude);

struct SoundInfo {
    int rate = 0;
    int channels = 0;
    int format = 0; // libsndfile's SF_FORMAT_* major | subtype
    std::vector<int16_t> samples;
};
// False when libsndfile cannot read the file.
bool ReadSound(const std::string &path, SoundInfo &info);

std::string ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::string &bytes);

// The tone in a recording, measured as the demo measures it (zraudio/ToneMeter.h): past the
// silences that a server running dry inserts, not past sound lost or changed.
using ToneFound = ToneHeard;
ToneFound FindTone(const std::vector<int16_t> &samples, int rate, double hz);

} // namespace zrtest
