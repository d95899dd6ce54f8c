#include "BackendSelect.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "ZRBase/ZRPrintf.h"
#include "platform/ZRVirtualWave.h"

namespace zrwave {

namespace {

enum class EBackend { Unset, Pulse, Virtual, Alsa };

std::atomic<EBackend> g_eChosen{EBackend::Unset};

EBackend FromName(const char *pszName)
{
    if (strcmp(pszName, "pulse") == 0)
        return EBackend::Pulse;
    if (strcmp(pszName, "virtual") == 0)
        return EBackend::Virtual;
    if (strcmp(pszName, "alsa") == 0)
        return EBackend::Alsa;
    return EBackend::Unset;
}

IWaveBackend *Backend(EBackend eBackend)
{
    switch (eBackend) {
    case EBackend::Virtual:
        return VirtualBackend();
    case EBackend::Alsa:
        return AlsaBackend();
    default:
        return PulseBackend();
    }
}

using Clock = std::chrono::steady_clock;

// While neither a server nor an ALSA device answers, ALSA's device is asked again at most this
// often: an open of it costs a round of alsa-lib's configuration, and the capture thread asks
// for a device every 10 ms. The server's question is cheap to ask often (PulseServerAnswers).
constexpr auto kAlsaProbePause = std::chrono::seconds(1);

// The choice with no setting, as a desktop's and a headless machine's programs make it: the
// sound server where one runs (it owns the cards there), ALSA where none does. Once either
// has answered, the choice holds for the process and is written once through the print
// sink. While neither does, opens go to the sound server, whose output devices wait for it;
// the question stays open.
EBackend AutoBackend()
{
    static std::mutex s_mutex;
    static EBackend s_eSettled = EBackend::Unset;
    static bool s_bAlsaAsked = false;
    static Clock::time_point s_tAlsaAsked;
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_eSettled != EBackend::Unset)
        return s_eSettled;
    if (PulseServerAnswers()) {
        s_eSettled = EBackend::Pulse;
        ZRPrintf("ZRAudio: sound through the sound server\n");
        return s_eSettled;
    }
    const Clock::time_point tNow = Clock::now();
    if (s_bAlsaAsked && tNow - s_tAlsaAsked < kAlsaProbePause)
        return EBackend::Pulse;
    const bool bFirst = !s_bAlsaAsked;
    s_bAlsaAsked = true;
    s_tAlsaAsked = tNow;
    if (AlsaPlaybackAnswers()) {
        s_eSettled = EBackend::Alsa;
        ZRPrintf("ZRAudio: no sound server answers; sound through ALSA (\"%s\")\n", AlsaDeviceName(false).c_str());
        return s_eSettled;
    }
    if (bFirst)
        ZRPrintf("ZRAudio: no sound server answers, nor ALSA's \"%s\"; waiting for a sound server\n",
                 AlsaDeviceName(false).c_str());
    return EBackend::Pulse;
}

} // namespace

IWaveBackend *SelectBackend()
{
    EBackend eBackend = g_eChosen.load();
    if (eBackend == EBackend::Unset) {
        const char *pszEnv = getenv("ZRAUDIO_WAVE_BACKEND");
        eBackend = pszEnv ? FromName(pszEnv) : EBackend::Unset;
    }
    // Any other value of the variable, like none, leaves the choice to what answers.
    return Backend(eBackend == EBackend::Unset ? AutoBackend() : eBackend);
}

} // namespace zrwave

extern "C" int ZRWaveSetBackend(const char *name)
{
    using zrwave::EBackend;
    // Null withdraws the choice, so the environment variable counts again.
    if (!name) {
        zrwave::g_eChosen.store(EBackend::Unset);
        return 0;
    }
    const EBackend eBackend = zrwave::FromName(name);
    // Matching is exact, so "Pulse" is refused, and a refused name leaves the earlier choice
    // standing.
    if (eBackend == EBackend::Unset)
        return -1;
    zrwave::g_eChosen.store(eBackend);
    return 0;
}
