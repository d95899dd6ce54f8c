// Which of the module's backends will open the devices: asked as the module asks, so that the
// tool checks the names -d gives against the right devices and points the module at them the
// way that backend reads them.
#pragma once

#include <string>

enum class DeviceBackend {
    Simulated,   // ZRAUDIO_WAVE_BACKEND=virtual: no names
    SoundServer, // the server's sinks and sources (PULSE_SINK, PULSE_SOURCE)
    Alsa,        // ALSA's PCMs (ZRAUDIO_ALSA_PLAYBACK, ZRAUDIO_ALSA_CAPTURE)
};

// ZRAUDIO_WAVE_BACKEND's choice ("virtual", "pulse", "alsa"); without one, as the module
// chooses: the sound server when one answers, else ALSA when its playback device opens, else
// the sound server (whose devices wait for one; the tool says none answers). Asked once.
DeviceBackend ChosenBackend();
// When the choice without a setting found neither: why ALSA's playback device did not open
// ("" otherwise), for the message that says no server answers.
const std::string &AlsaRefusal();

// The PCM the ALSA backend opens in that direction when -d names none: ZRAUDIO_ALSA_CAPTURE or
// ZRAUDIO_ALSA_PLAYBACK, else "default".
std::string AlsaDefaultName(bool capture);
// The variable that names it.
const char *AlsaVariable(bool capture);
