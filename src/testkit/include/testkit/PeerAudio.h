// Test sound made and read by peers that no one here wrote: speech spoken by espeak-ng and
// brought to the module's 8000 Hz mono by sox, streams encoded and decoded by FFmpeg. The
// programs run as clients of a private sound server, in its environment.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "PulseServer.h"

namespace zrtest {

// Speech of a few seconds as 8000 Hz mono 16-bit samples, also written as raw s16le to
// `rawPath`. False, with `error`, when a program is missing or fails.
bool MakeSpeech(const PulseServer &server, const std::string &rawPath, std::vector<int16_t> &samples,
                std::string &error);

// Runs FFmpeg quietly with `args` after its own options; true when it exits 0.
bool RunFfmpeg(const PulseServer &server, const std::vector<std::string> &args);

std::vector<uint8_t> ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);
// Raw s16le samples.
std::vector<int16_t> ReadSamples(const std::string &path);

// How well `reference` shows up whole in `recorded`: the normalised correlation at the offset
// where it is best (searched around where both first grow loud), with that offset.
struct Alignment {
    double correlation = 0;
    long offset = -1;
};
Alignment Align(const std::vector<int16_t> &recorded, const std::vector<int16_t> &reference);

// The same, piece by piece in order, for playback on a machine so loaded that the sound server
// may run dry for a moment: the silence that inserts is no fault, so a piece that does not
// follow on where the last ended is looked for within the silence after it (and a piece that
// silence cuts into, in halves). Sound missing, repeated or garbled still shows: its part of
// the correlation is lost.
struct PiecewiseMatch {
    double correlation = 0; // over the whole reference, each piece where it was found
    bool exact = false;     // sample for sample, with nothing but silence put in
    int gaps = 0;           // silences looked past
    // One line for messages: "correlation 0.9997, not exact, 2 silences looked past".
    std::string Describe() const;
};
PiecewiseMatch MatchPiecewise(const std::vector<int16_t> &recorded, const std::vector<int16_t> &reference);

} // namespace zrtest
