// The wave API's volume word in the server's terms.
#pragma once

#include <pulse/volume.h>

#include "platform/ZRWave.h"

namespace zrwave {

// `volume`: left level in the low word, right in the high word, each 0..0xFFFF as a linear
// gain. Our streams are mono, so they get the mean of the two; 0xFFFF is the server's 100 %,
// under which samples pass unchanged, and 0 mutes.
inline pa_volume_t PulseVolume(DWORD volume)
{
    const double dLevel = (static_cast<double>(LOWORD(volume)) + HIWORD(volume)) / (2.0 * 0xFFFF);
    return pa_sw_volume_from_linear(dLevel);
}

} // namespace zrwave
