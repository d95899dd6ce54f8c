// The module's entry: load and unload handling, the two exported functions and the factory.
#include <stdlib.h>

#include <new>

#include "ZRAudio/IZRAudio.h"
#include "ZRAudioRegistry.h"
#include "ZRPlatform.h"
#include "services/AudioCap.h"
#include "services/AudioMp3.h"
#include "services/AudioPlay.h"

// Constructed before the entry function's attach work and destroyed after its detach work: the
// entry runner below is declared after them in this file.
CZRMutex g_mutexAudioCap;
CZRMutex g_mutexAudioPlay;
IAudioCap *g_pAudioCap = nullptr;
IAudioPlay *g_pAudioPlay = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved)
{
    (void)hInstance;
    (void)lpReserved;
    switch (dwReason) {
    case DLL_PROCESS_ATTACH: {
        WSADATA wsaData;
        WSAStartup(MAKEWORD(2, 2), &wsaData);
        break;
    }
    case DLL_PROCESS_DETACH:
        WSACleanup();
        break;
    default:
        break;
    }
    return TRUE;
}

ZR_DLL_ENTRY(DllMain)

namespace {

// ASCII letters compared without case, as the C run-time's _stricmp does.
bool NameEquals(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

// Besides the object's own storage, which `new` of the singletons yields as null when it is
// short, the constructors of this library's members allocate through the standard library and
// throw std::bad_alloc then. No exception may leave the C entry point, so the factory answers
// null as for any other shortage; the guards release the registry locks on the way out. The
// base library throws nothing across its boundary (a 32-bit caller could not catch it): its
// thread reports a state it could not allocate through IsValid.

IZRInterface *GetPlaySingleton()
{
    CZRGuard guard(g_mutexAudioPlay);
    if (g_pAudioPlay) {
        g_pAudioPlay->AddRef();
        return g_pAudioPlay;
    }
    IAudioPlay *pPlay;
    try {
        pPlay = new IAudioPlay();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    if (!pPlay)
        return nullptr;
    if (!pPlay->IsValid()) {
        delete pPlay;
        return nullptr;
    }
    g_pAudioPlay = pPlay;
    return g_pAudioPlay;
}

IZRInterface *GetCaptureSingleton()
{
    CZRGuard guard(g_mutexAudioCap);
    if (g_pAudioCap) {
        g_pAudioCap->AddRef();
        return g_pAudioCap;
    }
    IAudioCap *pCap;
    try {
        pCap = new IAudioCap();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    if (!pCap)
        return nullptr;
    if (!pCap->IsValid()) {
        delete pCap;
        return nullptr;
    }
    // Registered and handed out whether or not the thread started: the object works without it.
    pCap->ThreadStart();
    g_pAudioCap = pCap;
    return g_pAudioCap;
}

} // namespace

ZRAUDIO_API int ZRAUDIO_CALL ZRAudioGetAPI(ZRAudioAPI *pApi)
{
    if (!pApi)
        return ERR_INVALID_ARG;
    pApi->dwReserved1 = 0;
    pApi->dwReserved2 = 0;
    pApi->pfnGetInterface = &ZRAudioGetInterface;
    return 0;
}

ZRAUDIO_API IZRInterface *ZRAUDIO_CALL ZRAudioGetInterface(const char *pszName)
{
    if (!pszName)
        return nullptr;
    if (NameEquals(pszName, "IZRAudioPlay"))
        return GetPlaySingleton();
    if (NameEquals(pszName, "IZRAudioCapture"))
        return GetCaptureSingleton();
    if (NameEquals(pszName, "IZRAudioWavPlay")) {
        AudioMp3 *pPlayer;
        try {
            pPlayer = new (std::nothrow) AudioMp3(); // null when memory is short, as for the singletons
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
        if (pPlayer && !pPlayer->IsValid()) {
            delete pPlayer;
            return nullptr;
        }
        return pPlayer;
    }
    return nullptr;
}
