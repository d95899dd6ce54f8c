// Which backend opens devices: the one ZRWaveSetBackend chose, else the one the environment
// variable ZRAUDIO_WAVE_BACKEND names ("pulse" or "virtual"), else the sound server.
#pragma once

#include "WaveBackend.h"

namespace zrwave {

// Asked afresh for every open and device count, so a change applies to the next open. Null
// when the chosen backend is not available in this build.
IWaveBackend *SelectBackend();

} // namespace zrwave
