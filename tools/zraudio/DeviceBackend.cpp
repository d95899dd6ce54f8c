#include "DeviceBackend.h"

#include <stdlib.h>
#include <string.h>


#include "AlsaQuery.h"
#include "SoundServer.h"

namespace {

// The module's rule (src/platform/wave/BackendSelect.cpp). The server is asked once first, as
// the module asks it: with no server at all, the retries of a refused connection would only
// delay ALSA. A server that refused only for a burst of clients is found by the retries of the
// check that follows, as long as ALSA's default (on a desktop, a PCM of that same server) does
// not open meanwhile.
std::string g_alsaRefusal;

DeviceBackend Choose()
{
    const char *name = getenv("ZRAUDIO_WAVE_BACKEND");
    if (name && strcmp(name, "virtual") == 0)
        return DeviceBackend::Simulated;
    if (name && strcmp(name, "alsa") == 0)
        return DeviceBackend::Alsa;
    if (name && strcmp(name, "pulse") == 0)
        return DeviceBackend::SoundServer;
    if (SoundServer::Ask(true) == SoundServer::Probe::Answers)
        return DeviceBackend::SoundServer;
    if (AlsaQuery::Opens(AlsaDefaultName(false), false, g_alsaRefusal))
        return DeviceBackend::Alsa;
    return DeviceBackend::SoundServer;
}

} // namespace

DeviceBackend ChosenBackend()
{
    static const DeviceBackend chosen = Choose();
    return chosen;
}

const std::string &AlsaRefusal()
{
    ChosenBackend();
    return g_alsaRefusal;
}

const char *AlsaVariable(bool capture) { return capture ? "ZRAUDIO_ALSA_CAPTURE" : "ZRAUDIO_ALSA_PLAYBACK"; }

std::string AlsaDefaultName(bool capture)
{
    const char *name = getenv(AlsaVariable(capture));
    return name && *name ? name : "default";
}
