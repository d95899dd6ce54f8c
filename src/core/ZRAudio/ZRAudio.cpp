// The module's entry: load and unload handling, the two exported functions and the factory.
#include <stdlib.h>

#include <new>

#include "ZRAudio/IZRAudio.h"
#include "ZRAudioRegistry.h"
#include "ZRAudioSystem.h"
#include "win/AudioCap.h"
#include "win/AudioMp3.h"
#include "win/AudioPlay.h"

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
template <class T, class Make>
T *MakeObject(Make make)
{
    T *pObject;
    try {
        pObject = make();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    if (pObject && !pObject->IsValid()) {
        delete pObject;
        return nullptr;
    }
    return pObject;
}

// The registered singleton with one more reference, or a new one, registered; null when none can
// be made. Capture records from its creation on, so its thread starts here; it is registered and
// handed out whether or not the thread started, since the object works without it. Playback
// starts its thread with its first source.
template <class T>
IZRInterface *GetSingleton(CZRMutex &mutexRegistry, T *&pRegistered, bool bStartThread)
{
    CZRGuard guard(mutexRegistry);
    if (pRegistered) {
        pRegistered->AddRef();
        return pRegistered;
    }
    T *pObject = MakeObject<T>([] { return new T(); });
    if (!pObject)
        return nullptr;
    if (bStartThread)
        pObject->ThreadStart();
    pRegistered = pObject;
    return pRegistered;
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
        return GetSingleton(g_mutexAudioPlay, g_pAudioPlay, false);
    if (NameEquals(pszName, "IZRAudioCapture"))
        return GetSingleton(g_mutexAudioCap, g_pAudioCap, true);
    // A file player is made anew for every request; null when memory is short, as for the
    // singletons.
    if (NameEquals(pszName, "IZRAudioWavPlay"))
        return MakeObject<AudioMp3>([] { return new (std::nothrow) AudioMp3(); });
    return nullptr;
}
