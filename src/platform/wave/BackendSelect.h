// Which backend opens devices: the one ZRWaveSetBackend chose, else the one the environment
// variable ZRAUDIO_WAVE_BACKEND names ("pulse", "alsa" or "virtual"), else the sound server
// when one answers, ALSA when no server answers and an ALSA device does, and the sound server
// again when neither does (its devices then wait for a server).
#pragma once

#include <string>

#include "WaveBackend.h"

namespace zrwave {

// Asked afresh for every open and device count, so a change applies to the next open. Never
// null: every backend is built in, and each is a process-wide instance.
IWaveBackend *SelectBackend();

// What the choice with no setting asks (alsa/AlsaBackend.cpp): whether the playback PCM that
// the ALSA backend would open opens, and its name.
bool AlsaPlaybackAnswers();
std::string AlsaDeviceName(bool bInput);

} // namespace zrwave
