// How a tone came back in a recording: where it is loud (a quarter of its peak or more), how
// long it sounds and how much of its power is at its frequency. A sound server that runs dry on
// a loaded machine inserts silence, which shifts the tone's phase after it: so the tone is taken
// piece by piece between silences (quiet for longer than the tone ever is), each piece's share
// weighed by its energy, and the silences are left out of its length. Sound lost or changed
// still shows: the tone is shorter, or less of its power is at its frequency. The demo judges
// by it, and so do the tool's tests.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct ToneHeard {
    size_t first = 0;   // its first loud sample
    size_t last = 0;    // one past its last
    double seconds = 0; // from first to last, less the silences inside
    double share = 0;
    int gaps = 0;           // silences inside the tone
    double gapSeconds = 0; // their length together
    // What was heard, for messages: "1.46 s of tone, 0.99 of its power at the tone's frequency".
    std::string Describe() const;
};

// Nothing found (seconds 0) in silence.
ToneHeard MeasureTone(const int16_t *samples, size_t count, int rate, double hz);
