// One run of a file player over a whole file, as `stream` and the demo use it. The player does
// not announce the end of a file; the run knows it beforehand from the file's size and the
// first packet's length, so a slow moment of the machine never cuts the stream short.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "Module.h"
#include "Mp3Info.h"
#include "RecordingFile.h"

struct StreamOutcome {
    size_t packets = 0;
    size_t expected = 0; // whole chunks in the file after the first frame header
    uint32_t packetBytes = 0;
    double seconds = 0; // from Start to the last packet
    Mp3Info mp3;        // of the file streamed (for a WAV file, of its conversion)
    bool interrupted = false;
};

// Who hears of a run as it goes. `output`, when given, gets the file's first frame header,
// which the player does not send, then the packets' bytes as they come: an MP3 stream that
// decodes from its first frame. `started(outcome)` runs once the first packet has come, with
// what is known of the file and the stream to come; `progress(done, total)` gets seconds.
struct StreamWatch {
    RecordingFile *output = nullptr;
    std::function<void(const StreamOutcome &)> started;
    std::function<void(double, double)> progress;
};

// Streams an MP3 file, or a WAV file (IsWavName) that the player converts first; the
// conversion's tmp.mp3 is made in a temporary folder, never in the user's. Returns false with
// `error` saying what to do.
bool RunFilePlayer(Module &module, const std::string &path, const StreamWatch &watch, StreamOutcome &outcome,
                   std::string &error);
