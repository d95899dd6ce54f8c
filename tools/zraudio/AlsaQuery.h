// Questions to ALSA through alsa-lib, for when the module's devices are ALSA's PCMs: does a
// PCM of a name open in a direction, and which PCMs the configuration names. alsa-lib's own
// messages are kept off standard error meanwhile: the tool says what failed, once.
#pragma once

#include <string>
#include <vector>

// A PCM as the configuration's hints describe it (what `aplay -L` lists).
struct AlsaDevice {
    std::string name;        // "default", "hw:CARD=PCH,DEV=0", "plughw:1,0"
    std::string description; // its lines joined with ", "; empty when it has none
    bool playback = true;
    bool capture = true;
};

namespace AlsaQuery {

// Whether the PCM `name` opens for capture or playback (opened without blocking, closed at
// once); false with `error` set to alsa-lib's reason when not. One that another program holds
// (busy) does not open either: the module could not open it.
bool Opens(const std::string &name, bool capture, std::string &error);

// The PCMs the configuration has hints for, in its order.
std::vector<AlsaDevice> Devices();

// "ALSA library 1.2.8".
std::string Version();

} // namespace AlsaQuery
