#include "AlsaLib.h"

#include <dlfcn.h>

#include "ZRBase/ZRPrintf.h"

namespace zrwave {

namespace {

// The soname of the ABI the backend is built against (Debian's libasound2, which the package
// therefore depends on by name).
const char *g_pszSoname = "libasound.so.2";

struct SLoaded {
    SAlsaLib lib;
    bool bLoaded = false;
};

// Kept for the life of the process: alsa-lib keeps its configuration and plugins loaded, and
// a device may be opened again at any time. RTLD_LOCAL: its symbols stay out of the host's
// way. dlsym finds each function's default version, the one a link would bind: alsa-lib
// keeps older versions of some (snd_pcm_hw_params_get_period_size) under the same name.
SLoaded Load()
{
    SLoaded loaded;
    void *pLibrary = dlopen(g_pszSoname, RTLD_NOW | RTLD_LOCAL);
    bool bComplete = pLibrary != nullptr;
#define ZR_ALSA_RESOLVE(name)                                                                           \
    if (bComplete) {                                                                                    \
        loaded.lib.name = reinterpret_cast<decltype(loaded.lib.name)>(dlsym(pLibrary, #name));          \
        bComplete = loaded.lib.name != nullptr;                                                         \
    }
    ZR_ALSA_FUNCTIONS(ZR_ALSA_RESOLVE)
#undef ZR_ALSA_RESOLVE
    if (!bComplete) {
        // dlerror names the library, and the function when one is missing.
        const char *pszError = dlerror();
        ZRPrintf("ZRAudio: alsa-lib cannot be loaded (%s); no ALSA device opens\n", pszError ? pszError : g_pszSoname);
        if (pLibrary)
            dlclose(pLibrary);
        return SLoaded();
    }
    loaded.bLoaded = true;
    return loaded;
}

const SLoaded &Loaded()
{
    static const SLoaded s_loaded = Load();
    return s_loaded;
}

} // namespace

bool AlsaLoaded() { return Loaded().bLoaded; }

const SAlsaLib &Alsa() { return Loaded().lib; }

void SetAlsaSonameForTest(const char *pszSoname) { g_pszSoname = pszSoname; }

} // namespace zrwave
