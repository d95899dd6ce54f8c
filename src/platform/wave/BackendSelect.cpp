/*
 * Resolves a backend at each call from a process-wide choice that C callers set by name, reading
 * the environment only while that choice is unset; both sources share one name lookup.
 */
#include "BackendSelect.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform/ZRVirtualWave.h"

namespace zrwave {

namespace {

enum class EBackend { Unset, Pulse, Virtual };

std::atomic<EBackend> g_eChosen{EBackend::Unset};

EBackend FromName(const char *pszName)
{
    if (strcmp(pszName, "pulse") == 0)
        return EBackend::Pulse;
    if (strcmp(pszName, "virtual") == 0)
        return EBackend::Virtual;
    return EBackend::Unset;
}

} // namespace

IWaveBackend *SelectBackend()
{
    EBackend eBackend = g_eChosen.load();
    if (eBackend == EBackend::Unset) {
        // Any other value of the variable, like none, leaves the sound server.
        const char *pszEnv = getenv("ZRAUDIO_WAVE_BACKEND");
        eBackend = pszEnv ? FromName(pszEnv) : EBackend::Unset;
    }
    return eBackend == EBackend::Virtual ? VirtualBackend() : PulseBackend();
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
