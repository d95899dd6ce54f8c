#include "BackendSelect.h"

#include <stdlib.h>
#include <string.h>

#include <pulse/pulseaudio.h>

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

// A local server refuses at once or answers within milliseconds; one that has not answered in
// this long is hung or out of reach, and counts as none.
constexpr unsigned kServerProbeMs = 200;
// While neither a server nor an ALSA device answers, they are asked again at most this often.
constexpr auto kProbePause = std::chrono::seconds(1);

// A connection of its own, made and dropped: the sound-server backend's devices may wait for a
// server that does not answer, so whether their open succeeds says nothing. No server is
// started on demand.
bool SoundServerAnswers()
{
    pa_mainloop *pLoop = pa_mainloop_new();
    if (!pLoop)
        return false;
    bool bAnswered = false;
    pa_context *pContext = pa_context_new(pa_mainloop_get_api(pLoop), "ZRAudio");
    if (pContext && pa_context_connect(pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const Clock::time_point tDeadline = Clock::now() + std::chrono::milliseconds(kServerProbeMs);
        for (;;) {
            const pa_context_state_t eState = pa_context_get_state(pContext);
            if (eState == PA_CONTEXT_READY) {
                bAnswered = true;
                break;
            }
            const Clock::time_point tNow = Clock::now();
            if (!PA_CONTEXT_IS_GOOD(eState) || tNow >= tDeadline)
                break;
            const auto usLeft = std::chrono::duration_cast<std::chrono::microseconds>(tDeadline - tNow).count();
            if (pa_mainloop_prepare(pLoop, static_cast<int>(usLeft)) < 0 || pa_mainloop_poll(pLoop) < 0 ||
                pa_mainloop_dispatch(pLoop) < 0)
                break;
        }
        pa_context_disconnect(pContext);
    }
    if (pContext)
        pa_context_unref(pContext);
    pa_mainloop_free(pLoop);
    return bAnswered;
}

// The choice with no setting, as a desktop's and a headless machine's programs make it: the
// sound server where one runs (it owns the cards there), ALSA where none does. Once either
// has answered, the choice holds for the process and is written once through the print
// sink. While neither does, opens go to the sound server, whose devices wait for it; the
// question stays open and is asked again after a pause.
EBackend AutoBackend()
{
    static std::mutex s_mutex;
    static EBackend s_eSettled = EBackend::Unset;
    static bool s_bAsked = false;
    static Clock::time_point s_tAsked;
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_eSettled != EBackend::Unset)
        return s_eSettled;
    const Clock::time_point tNow = Clock::now();
    if (s_bAsked && tNow - s_tAsked < kProbePause)
        return EBackend::Pulse;
    const bool bFirst = !s_bAsked;
    s_bAsked = true;
    s_tAsked = tNow;
    if (SoundServerAnswers()) {
        s_eSettled = EBackend::Pulse;
        ZRPrintf("ZRAudio: sound through the sound server\n");
    } else if (AlsaPlaybackAnswers()) {
        s_eSettled = EBackend::Alsa;
        ZRPrintf("ZRAudio: no sound server answers; sound through ALSA (\"%s\")\n", AlsaDeviceName(false).c_str());
    } else if (bFirst) {
        ZRPrintf("ZRAudio: no sound server answers, nor ALSA's \"%s\"; waiting for a sound server\n",
                 AlsaDeviceName(false).c_str());
    }
    return s_eSettled == EBackend::Unset ? EBackend::Pulse : s_eSettled;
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
    if (!name) {
        zrwave::g_eChosen.store(EBackend::Unset);
        return 0;
    }
    const EBackend eBackend = zrwave::FromName(name);
    if (eBackend == EBackend::Unset)
        return -1;
    zrwave::g_eChosen.store(eBackend);
    return 0;
}
