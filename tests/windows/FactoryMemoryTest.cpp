// The factory through ZRAudio.dll when memory is short: it answers null or a working object,
// whichever allocation fails, on both architectures. On i686 an exception thrown in ZRBase.dll
// cannot be caught in ZRAudio.dll (each DLL has its own unwinder), so this also shows that
// nothing thrown inside ZRBase.dll leaves it.
//
// Memory is made short by failing one allocation of this thread at a time: the malloc and
// calloc that both DLLs (and the C++ run-time inside each) import from msvcrt.dll are replaced
// in their import tables.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "testkit/ModuleLoader.h"

namespace {

using MallocFn = void *(__cdecl *)(size_t);
using CallocFn = void *(__cdecl *)(size_t, size_t);
MallocFn g_pfnMalloc = nullptr;
CallocFn g_pfnCalloc = nullptr;

std::atomic<DWORD> g_nThread{0};
// Allocations of that thread until the one that fails (0: none fails), and how many it made.
std::atomic<int> g_nUntilFailure{0};
std::atomic<int> g_nCount{0};

bool FailThisOne()
{
    if (GetCurrentThreadId() != g_nThread)
        return false;
    const int n = ++g_nCount;
    return n == g_nUntilFailure;
}

void *__cdecl ShortMalloc(size_t n)
{
    return FailThisOne() ? nullptr : g_pfnMalloc(n);
}

void *__cdecl ShortCalloc(size_t n, size_t size)
{
    return FailThisOne() ? nullptr : g_pfnCalloc(n, size);
}

// Replaces `pszName`, imported from `pszDll`, in the import table of `hModule`.
bool PatchImport(HMODULE hModule, const char *pszDll, const char *pszName, void *pNew, void **ppOld)
{
    BYTE *pBase = reinterpret_cast<BYTE *>(hModule);
    const auto *pDos = reinterpret_cast<IMAGE_DOS_HEADER *>(pBase);
    const auto *pNt = reinterpret_cast<IMAGE_NT_HEADERS *>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto *pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(pBase + dir.VirtualAddress); pImport->Name;
         ++pImport) {
        if (_stricmp(reinterpret_cast<char *>(pBase + pImport->Name), pszDll) != 0)
            continue;
        auto *pNames = reinterpret_cast<IMAGE_THUNK_DATA *>(pBase + pImport->OriginalFirstThunk);
        auto *pSlots = reinterpret_cast<IMAGE_THUNK_DATA *>(pBase + pImport->FirstThunk);
        for (; pNames->u1.AddressOfData; ++pNames, ++pSlots) {
            if (IMAGE_SNAP_BY_ORDINAL(pNames->u1.Ordinal))
                continue;
            const auto *pByName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(pBase + pNames->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char *>(pByName->Name), pszName) != 0)
                continue;
            DWORD nOld = 0;
            VirtualProtect(&pSlots->u1.Function, sizeof pSlots->u1.Function, PAGE_READWRITE, &nOld);
            if (ppOld)
                *ppOld = reinterpret_cast<void *>(pSlots->u1.Function);
            pSlots->u1.Function = reinterpret_cast<ULONG_PTR>(pNew);
            VirtualProtect(&pSlots->u1.Function, sizeof pSlots->u1.Function, nOld, &nOld);
            return true;
        }
    }
    return false;
}

class FactoryMemoryTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pDll = new zrtest::CModuleLoader();
        ASSERT_TRUE(s_pDll->Loaded());
        for (const char *pszModule : {"ZRAudio.dll", "ZRBase.dll"}) {
            HMODULE hModule = GetModuleHandleA(pszModule);
            ASSERT_NE(hModule, nullptr) << pszModule;
            void *pOld = nullptr;
            ASSERT_TRUE(PatchImport(hModule, "msvcrt.dll", "malloc", reinterpret_cast<void *>(&ShortMalloc), &pOld))
                << pszModule;
            g_pfnMalloc = reinterpret_cast<MallocFn>(pOld);
            if (PatchImport(hModule, "msvcrt.dll", "calloc", reinterpret_cast<void *>(&ShortCalloc), &pOld))
                g_pfnCalloc = reinterpret_cast<CallocFn>(pOld);
        }
    }
    // The DLLs stay loaded: their import tables point into this program.
    static zrtest::CModuleLoader *s_pDll;
};
zrtest::CModuleLoader *FactoryMemoryTest::s_pDll = nullptr;

// Asks for `pszName` with the n-th allocation of this thread failing, for every n the request
// makes; each answer is null or an object that then goes back.
void EachAllocationFailingInTurn(zrtest::CModuleLoader &dll, const char *pszName)
{
    int nFailed = 0;
    for (int n = 1;; ++n) {
        g_nCount = 0;
        g_nUntilFailure = n;
        g_nThread = GetCurrentThreadId();
        IZRInterface *pObject = dll.Get(pszName);
        g_nThread = 0;
        const bool bReached = g_nCount >= n;
        if (pObject) {
            if (strcmp(pszName, "IZRAudioWavPlay") == 0)
                delete static_cast<IZRAudioWavPlay *>(pObject);
            else
                EXPECT_EQ(pObject->Release(), 0) << pszName;
        } else {
            ++nFailed;
        }
        if (!bReached) {
            // The request made fewer than n allocations: every one has failed once.
            printf("%s: %d allocations, each failed in turn; %d answers were null\n", pszName, n - 1, nFailed);
            break;
        }
        ASSERT_LT(n, 1000) << pszName;
    }
    // Some failure must have reached an answer, or the hook saw none of the allocations.
    EXPECT_GT(nFailed, 0) << pszName << ": no failed allocation gave null";
}

TEST_F(FactoryMemoryTest, AFilePlayerIsNullOrWholeWhicheverAllocationFails)
{
    EachAllocationFailingInTurn(*s_pDll, "IZRAudioWavPlay");
}

TEST_F(FactoryMemoryTest, PlaybackIsNullOrWholeWhicheverAllocationFails)
{
    EachAllocationFailingInTurn(*s_pDll, "IZRAudioPlay");
}

TEST_F(FactoryMemoryTest, CaptureIsNullOrWholeWhicheverAllocationFails)
{
    EachAllocationFailingInTurn(*s_pDll, "IZRAudioCapture");
}

} // namespace
