// One run of a file player over a whole file, as `stream` and the demo use it. The player does
// not announce the end of a file; the run knows it beforehand from the file's size and the
// first packet's length, so a slow moment of the machine never cuts the stream short.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "Module.h"

struct StreamOutcome {
    size_t packets = 0;
    size_t expected = 0; // whole chunks in the file after the first frame header
    uint32_t packetBytes = 0;
    double seconds = 0; // from Start to the last packet
    // The file's first frame header, which the player does not send, then the packets' bytes:
    // an MP3 stream that decodes from its first frame.
    std::vector<uint8_t> bytes;
    bool interrupted = false;
};

// Streams an MP3 file, or a WAV file (named *.wav) that the player converts first; the
// conversion's tmp.mp3 is made in a temporary folder, never in the user's. `progress(done,
// total)` gets seconds. Returns false with `error` saying what to do.
bool StreamFile(Module &module, const std::string &path, bool keepBytes,
                const std::function<void(double, double)> &progress, StreamOutcome &outcome, std::string &error);
