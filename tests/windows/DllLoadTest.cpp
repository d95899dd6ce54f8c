// Loading and unloading ZRAudio.dll, seen from a process that has not started the sockets
// library itself: the load starts it once, the unload cleans it up once, and neither starts a
// thread. The sockets library counts its start-ups per process, so the host can read the
// module's share: a clean-up succeeds only while a start-up is outstanding.
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "testkit/ModuleLoader.h"

namespace {

using zrtest::CModuleLoader;

// The loader tells the executable's TLS callbacks of every thread that starts in the process,
// however briefly it runs.
std::atomic<int> g_nThreadsStarted{0};

void NTAPI OnThreadEvent(PVOID, DWORD dwReason, PVOID)
{
    if (dwReason == DLL_THREAD_ATTACH)
        ++g_nThreadsStarted;
}

// Threads of this process that exist now.
int RunningThreads()
{
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int nThreads = 0;
    for (BOOL bMore = Thread32First(hSnapshot, &entry); bMore; bMore = Thread32Next(hSnapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++nThreads;
    }
    CloseHandle(hSnapshot);
    return nThreads;
}

// WSACleanup's answer: 0, or the error it fails with.
int CleanupError() { return WSACleanup() == 0 ? 0 : WSAGetLastError(); }

// socket()'s answer for a UDP socket: 0, or the error it fails with.
int SocketError()
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return WSAGetLastError();
    closesocket(s);
    return 0;
}

TEST(DllLoadTest, LoadStartsTheSocketsLibraryOnceAndUnloadCleansUpOnce)
{
    ASSERT_EQ(CleanupError(), WSANOTINITIALISED) << "the test process must not have started sockets itself";
    EXPECT_EQ(SocketError(), WSANOTINITIALISED);

    CModuleLoader dll;
    ASSERT_TRUE(dll.Loaded()) << dll.Error();
    EXPECT_EQ(SocketError(), 0) << "sockets work without a start-up of the host's own";
    // Exactly one start-up is outstanding: the module's. Taking it and giving it back leaves
    // the count as the module made it.
    EXPECT_EQ(CleanupError(), 0);
    EXPECT_EQ(CleanupError(), WSANOTINITIALISED);
    WSADATA wsaData;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsaData), 0);

    // The host's own start-up outlives the module: after the unload exactly that one is left.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsaData), 0);
    ASSERT_TRUE(dll.Unload());
    EXPECT_EQ(GetModuleHandleA("ZRAudio.dll"), nullptr) << "the module is still loaded";
    EXPECT_EQ(SocketError(), 0);
    EXPECT_EQ(CleanupError(), 0);
    EXPECT_EQ(CleanupError(), WSANOTINITIALISED);
    EXPECT_EQ(SocketError(), WSANOTINITIALISED);
}

TEST(DllLoadTest, LoadAndUnloadStartNoThread)
{
    const int nStartedBefore = g_nThreadsStarted;
    const int nRunningBefore = RunningThreads();
    ASSERT_GT(nRunningBefore, 0);

    CModuleLoader dll;
    ASSERT_TRUE(dll.Loaded()) << dll.Error();
    EXPECT_EQ(RunningThreads(), nRunningBefore);
    ASSERT_TRUE(dll.Unload());
    EXPECT_EQ(GetModuleHandleA("ZRAudio.dll"), nullptr) << "the module is still loaded";
    EXPECT_EQ(g_nThreadsStarted, nStartedBefore);
    EXPECT_EQ(RunningThreads(), nRunningBefore);

    // The count does see threads: one of the test's own shows.
    std::thread([] {}).join();
    EXPECT_EQ(g_nThreadsStarted, nStartedBefore + 1);
}

} // namespace

// In the section from which the C run-time builds the executable's TLS callback list.
extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK zr_pOnThreadEvent = OnThreadEvent;
