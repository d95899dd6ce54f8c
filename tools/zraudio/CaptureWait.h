// Waiting for a capture of a given length: it ends when the packets carry that much audio, so
// a slow start of the device does not shorten the recording. A device that delivers nothing,
// or stops, ends it with a message.
#pragma once

#include <functional>
#include <string>

#include "AudioCodec.h"
#include "PacketSink.h"

struct CaptureWait {
    std::string error; // empty when the whole length arrived
    bool interrupted = false;
};

// `progress(done)` gets the seconds of audio received so far, about ten times a second; it
// answers false, with the error it gives, to end the wait.
CaptureWait CaptureFor(PacketSink &sink, double seconds, const AudioCodec &codec,
                       const std::function<bool(double, std::string &)> &progress);
