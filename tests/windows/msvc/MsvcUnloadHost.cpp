// FreeLibrary while the module's threads run, from a host that loaded only ZRAudio.dll: built for
// the Microsoft ABI like MsvcHost.cpp, but linked with no import library of ZRBase.dll, so that
// nothing but ZRAudio.dll holds the base library. The few base-library functions its strings
// call (ZRBaseCalls.h) are found in the copy that came with the module, as a host that loads its
// libraries late would find them; the import slots the compiler calls through are this host's
// own variables.
//
// - During a stream: the player's thread goes on to the end of the file after FreeLibrary, and
//   then both DLLs are unloaded, the module when the thread has left it, the base library with
//   the thread's very end.
// - During capture: the capture thread goes on delivering packets after FreeLibrary; the
//   process then ends with it still running.
#include "HostSupport.h"
#include "ZRAudio/IZRAudio.h"

using namespace zrhost;

// The import slots of the ZRBase functions that CZRString(const char *) and ~CZRString call.
#if defined(_M_X64)
#define ZR_IMPORT_SLOT(name) __asm__("__imp_" #name)
#else
#define ZR_IMPORT_SLOT(name) __asm__("__imp__" #name)
#endif
extern "C" {
void *g_pfnStringInit ZR_IMPORT_SLOT(ZRStringInit) = nullptr;
void *g_pfnStringAppend ZR_IMPORT_SLOT(ZRStringAppend) = nullptr;
void *g_pfnStringFree ZR_IMPORT_SLOT(ZRStringFree) = nullptr;
}

namespace {

class CCounter : public CZRObject {
public:
    int OnPacket(CZRObject *, uint32_t nEvent, void *pParam1, void *)
    {
        const CPacket *pPacket = static_cast<const CPacket *>(pParam1);
        if (nEvent == EVENT_AUDIO_FRAME && pPacket && pPacket->FrameIsAudio())
            Increment(nPackets);
        return 0;
    }
    volatile long nPackets = 0;
};

PFN_ZRAudioGetInterface LoadModule(HMODULE &hModule)
{
    hModule = LoadLibraryA("ZRAudio.dll");
    HMODULE hBase = GetModuleHandleA("ZRBase.dll");
    if (!Check(hModule && hBase, "ZRAudio.dll loaded, ZRBase.dll with it"))
        return nullptr;
    g_pfnStringInit = GetProcAddress(hBase, "ZRStringInit");
    g_pfnStringAppend = GetProcAddress(hBase, "ZRStringAppend");
    g_pfnStringFree = GetProcAddress(hBase, "ZRStringFree");
    auto pfnGet = reinterpret_cast<PFN_ZRAudioGetInterface>(GetProcAddress(hModule, "ZRAudioGetInterface"));
    Check(pfnGet && g_pfnStringInit && g_pfnStringAppend && g_pfnStringFree, "entry points found");
    return pfnGet;
}

bool BothUnloaded() { return !GetModuleHandleA("ZRAudio.dll") && !GetModuleHandleA("ZRBase.dll"); }

void UnloadDuringAStream()
{
    HMODULE hModule = nullptr;
    PFN_ZRAudioGetInterface pfnGet = LoadModule(hModule);
    if (!pfnGet)
        return;
    auto *pPlayer = static_cast<IZRAudioWavPlay *>(pfnGet("IZRAudioWavPlay"));
    const long nExpected = WriteMp3("zr-unload.mp3", 30 * 640); // 1.2 s
    CCounter counter;
    if (!Check(pPlayer && nExpected == 30 && pPlayer->Attach(&counter, ZR_HANDLER(&CCounter::OnPacket)) == 0 &&
                   pPlayer->Start("zr-unload.mp3") == 0,
               "stream: a player streams a file of 30 chunks"))
        return;
    Check(WaitUntil([&] { return Load(counter.nPackets) >= 3; }, 20000), "stream: its first packets came");
    // The player is left to run: the host gives the library up in mid-stream.
    Check(FreeLibrary(hModule) != 0, "stream: FreeLibrary returns");
    Check(GetModuleHandleA("ZRAudio.dll") != nullptr, "stream: the module stays mapped while its thread streams");
    const bool bAll = WaitUntil([&] { return Load(counter.nPackets) >= nExpected; }, 30000);
    Print("     stream: ");
    PrintNumber(Load(counter.nPackets));
    Print(" packets of 30, the last ones after FreeLibrary\n");
    Check(bAll, "stream: the stream goes on to the end of the file");
    Check(WaitUntil(BothUnloaded, 10000), "stream: then ZRAudio.dll and ZRBase.dll are unloaded");
}

void UnloadDuringCapture()
{
    HMODULE hModule = nullptr;
    PFN_ZRAudioGetInterface pfnGet = LoadModule(hModule);
    if (!pfnGet)
        return;
    auto *pCapture = static_cast<IZRAudioCapture *>(pfnGet("IZRAudioCapture"));
    CCounter counter;
    if (!Check(pCapture && pCapture->Attach(&counter, ZR_HANDLER(&CCounter::OnPacket)) == 0,
               "capture: a handler attached"))
        return;
    Check(WaitUntil([&] { return Load(counter.nPackets) >= 3; }, 20000), "capture: its first packets came");
    Check(FreeLibrary(hModule) != 0, "capture: FreeLibrary returns");
    Check(GetModuleHandleA("ZRAudio.dll") != nullptr, "capture: the module stays mapped while its thread runs");
    const long nAtUnload = Load(counter.nPackets);
    Check(WaitUntil([&] { return Load(counter.nPackets) >= nAtUnload + 10; }, 20000),
          "capture: packets keep coming after FreeLibrary");
}

} // namespace

extern "C" void HostMain()
{
    UnloadDuringAStream();
    // Loaded anew after the unload, and left capturing: the process ends with the thread running.
    UnloadDuringCapture();
    ExitProcess(Finish());
}
