#include "windows/WorkerThread.h"

#include <errno.h>
#include <process.h>
#include <windows.h>

#include <new>
#include <system_error>

namespace {

struct WorkerStart {
    void (*pfnMain)(void *);
    void *pArg;
    HMODULE hOwner; // the module of the owner's class; null when its table lies in none
    HMODULE hBase;  // this library
};

unsigned __stdcall WorkerProc(void *pParam)
{
    const WorkerStart start = *static_cast<WorkerStart *>(pParam);
    delete static_cast<WorkerStart *>(pParam);
    start.pfnMain(start.pArg);
    // The owner's code has been left for good; this library still holds, by this thread's own
    // reference, so unloading the owner's module here (the host has let it go) is safe.
    if (start.hOwner)
        FreeLibrary(start.hOwner);
    FreeLibraryAndExitThread(start.hBase, 0);
    return 0; // not reached
}

// The module that holds `pAddress`, with one more reference; null when none does.
HMODULE HoldModuleOf(const void *pAddress)
{
    HMODULE hModule = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCWSTR>(pAddress), &hModule))
        return nullptr;
    return hModule;
}

} // namespace

void CZRWorkerThread::Begin(const void *pOwner, void (*pfnMain)(void *), void *pArg)
{
    // A polymorphic object's first word is its table, which lies in the module that defines its
    // class: the module whose code the thread's body runs.
    const void *pOwnerTable = *static_cast<const void *const *>(pOwner);
    const HMODULE hOwner = HoldModuleOf(pOwnerTable);
    const HMODULE hBase = HoldModuleOf(reinterpret_cast<const void *>(&WorkerProc));
    auto release = [hOwner, hBase] {
        if (hOwner)
            FreeLibrary(hOwner);
        if (hBase)
            FreeLibrary(hBase);
    };
    // Without its hold on this library the thread could not leave it safely.
    if (!hBase) {
        release();
        throw std::system_error(EAGAIN, std::generic_category(), "no hold on the library");
    }
    WorkerStart *pStart = new (std::nothrow) WorkerStart{pfnMain, pArg, hOwner, hBase};
    unsigned nId = 0;
    const uintptr_t hThread = pStart ? _beginthreadex(nullptr, 0, WorkerProc, pStart, 0, &nId) : 0;
    if (hThread == 0) {
        const int nError = pStart ? errno : ENOMEM;
        delete pStart;
        release();
        throw std::system_error(nError, std::generic_category(), "no worker thread");
    }
    m_hThread = reinterpret_cast<void *>(hThread);
    m_nId = nId;
}

void CZRWorkerThread::join()
{
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_nId = 0;
}

void CZRWorkerThread::detach()
{
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_nId = 0;
}

CZRWorkerThread::id CZRWorkerThread::CurrentId() { return GetCurrentThreadId(); }
