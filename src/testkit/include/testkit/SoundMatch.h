// Whether a recording holds what was played, for servers that resample on the way (PipeWire
// runs its graph at 48 kHz, so 8 kHz sound comes back filtered and shifted by a fraction of a
// sample). Comparing sample for sample fails there; comparing spectra would not notice a
// lost or repeated piece. So each short window of what was played is lined up with the
// recording on its own, to a fraction of a sample, and two figures come out: how alike the
// lined-up windows are, and how often the delay between them moves. Resampling leaves the
// delay still; a lost piece moves it forward, a repeated one back.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace zrtest {

struct SoundMatch {
    // Where `played` starts in the recording, in samples (with its fraction, that of the first
    // window that lines up), and the normalised correlation of the whole at that delay; -1 and
    // 0 when it is not found.
    double delay = -1;
    double correlation = 0;
    // Windows compared (silent windows of `played` are left out: they carry no delay).
    size_t windows = 0;
    double minCorrelation = 0;
    double medianCorrelation = 0;
    // Times the delay moved by more than half a sample from one window to the next that lines
    // up (correlation 0.9 or more; the others carry no reliable delay).
    int lagJumps = 0;
    // The largest such move, in samples, and where in `played` the first one was (-1: none).
    double largestJump = 0;
    long firstJumpAt = -1;

    // One line for messages and reports.
    std::string Describe() const;
};

// Lines `played` up with `recorded`, in windows of `window` samples (20 ms at 8 kHz by
// default). Looks for `played` anywhere in `recorded`.
SoundMatch MatchSound(const std::vector<int16_t> &recorded, const std::vector<int16_t> &played, size_t window = 160);

// What a test through a resampling server accepts as "came back": the played sound was found,
// every window alike (correlation at least `minWindow`) and the delay never moved. Speech and
// tones come back from PipeWire at 0.99 or more; white noise loses its top band to the
// resampler's filter, and its windows come to about 0.9.
bool HeardWhole(const SoundMatch &match, double minWindow = 0.9);

// The longest stretch of `samples` that counts up by one per sample, each within `tolerance`
// of the one before plus one: the test ramp after resampling, whose edges ring.
size_t LongestRamp(const std::vector<int16_t> &samples, int tolerance = 3);

} // namespace zrtest
