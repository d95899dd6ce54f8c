// Which backend opens devices: the one ZRWaveSetBackend chose, else the one the environment
// variable ZRAUDIO_WAVE_BACKEND names ("pulse" or "virtual"), else the sound server.
#pragma once

#include "WaveBackend.h"

namespace zrwave {

// Asked afresh for every open and device count, so a change applies to the next open. Never
// null: every backend is built in, and each is a process-wide instance.
IWaveBackend *SelectBackend();

} // namespace zrwave
