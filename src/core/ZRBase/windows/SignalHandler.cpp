#include "windows/SignalHandler.h"

#include <windows.h>

namespace {

// A Microsoft-ABI member function called through its code address: `this` first, as in the
// ABI's calls of member functions (in ECX under i686's thiscall, whose callee pops the rest;
// in RCX on x64).
#if defined(__i386__)
typedef int(__attribute__((thiscall)) *MicrosoftMember)(CZRObject *pThis, CZRObject *pSender, uint32_t nEvent,
                                                         void *pParam1, void *pParam2);
#else
typedef int (*MicrosoftMember)(CZRObject *pThis, CZRObject *pSender, uint32_t nEvent, void *pParam1, void *pParam2);
#endif

struct ItaniumWords {
    uintptr_t nPtr;
    intptr_t nAdj;
};

bool IsExecutable(uintptr_t nAddress)
{
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void *>(nAddress), &info, sizeof info) != sizeof info)
        return false;
    constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return info.State == MEM_COMMIT && (info.Protect & kExecutable) != 0 && (info.Protect & PAGE_GUARD) == 0;
}

} // namespace

bool ZRHandlerCallable(CZRObject *pReceiver, const ZRSignalHandler &handler)
{
    if (!pReceiver || !handler)
        return false;
    switch (handler.nForm) {
    case ZRSignalHandler::kFormMicrosoft:
        // Any address, odd ones too: an incrementally linked host's thunks are packed.
        return IsExecutable(handler.nFunction);
    case ZRSignalHandler::kFormItanium:
        // A virtual function (odd first word) is found in the receiver's table when called,
        // by GCC's own rule; a plain one must be code.
        return (handler.nFunction & 1) != 0 || IsExecutable(handler.nFunction);
    default:
        return false;
    }
}

int ZRCallHandler(CZRObject *pReceiver, const ZRSignalHandler &handler, CZRObject *pSender, uint32_t nEvent,
                  void *pParam1, void *pParam2)
{
    if (handler.nForm == ZRSignalHandler::kFormMicrosoft) {
        const auto pfn = reinterpret_cast<MicrosoftMember>(handler.nFunction);
        return pfn(pReceiver, pSender, nEvent, pParam1, pParam2);
    }
    const auto pfnMember = __builtin_bit_cast(ZRHandlerMember, ItaniumWords{handler.nFunction, handler.nAdjust});
    return (pReceiver->*pfnMember)(pSender, nEvent, pParam1, pParam2);
}
