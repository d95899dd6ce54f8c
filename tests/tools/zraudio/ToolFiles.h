// Files the tool tests make and check: generated tones, sound files read back through
// libsndfile, and the tone finder that tells what came out of the sink.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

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

// The tone in a recording: where it is loud (a quarter of its peak or more), how long it
// sounds and how much of its power is at `hz`. A sound server that runs dry on a loaded machine
// inserts silence, which shifts the tone's phase after it: so the tone is taken piece by piece
// between silences (quiet for longer than the tone ever is), each piece's share weighed by its
// energy, and the silences are left out of its length. Sound lost or changed still shows: the tone is shorter, or less
// of its power is at `hz`.
struct ToneFound {
    double seconds = 0; // from its first loud sample to its last, less the silences inside
    double share = 0;
    int gaps = 0;           // silences inside the tone
    double gapSeconds = 0; // their length together
    // What was heard, for a failing test's message.
    std::string Describe() const;
};
ToneFound FindTone(const std::vector<int16_t> &samples, int rate, double hz);

} // namespace zrtest
