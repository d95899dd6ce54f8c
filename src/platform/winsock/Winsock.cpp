// Windows Sockets start-up on Linux. The system's sockets need no start-up, so these only
// negotiate the version as documented and count start-ups against clean-ups, which tests
// read to check that the module balances the two.
#include <string.h>

#include <atomic>

#include "platform/ZRWin32.h"

namespace {

// The highest version there is, and the lowest that still has the calls the module makes.
constexpr WORD kHighVersion = MAKEWORD(2, 2);
constexpr WORD kLowVersion = MAKEWORD(1, 1);

std::atomic<int> g_nStartups{0};

// Versions compare by major number (low byte), then minor (high byte).
int VersionOrder(WORD wVersion) { return (wVersion & 0xFF) * 256 + (wVersion >> 8); }

} // namespace

extern "C" {

int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData)
{
    if (!lpWSAData)
        return WSAEFAULT;
    memset(lpWSAData, 0, sizeof(*lpWSAData));
    lpWSAData->wHighVersion = kHighVersion;
    if (VersionOrder(wVersionRequested) < VersionOrder(kLowVersion)) {
        lpWSAData->wVersion = kHighVersion;
        return WSAVERNOTSUPPORTED;
    }
    // A caller asking for more than there is gets the highest version and decides itself.
    lpWSAData->wVersion =
        VersionOrder(wVersionRequested) > VersionOrder(kHighVersion) ? kHighVersion : wVersionRequested;
    strcpy(lpWSAData->szDescription, "ZRPlatform sockets");
    strcpy(lpWSAData->szSystemStatus, "Running");
    g_nStartups.fetch_add(1);
    return 0;
}

int WINAPI WSACleanup(void)
{
    int nStartups = g_nStartups.load();
    do {
        if (nStartups == 0)
            return SOCKET_ERROR;
    } while (!g_nStartups.compare_exchange_weak(nStartups, nStartups - 1));
    return 0;
}

int ZRPlatformSocketStartups(void) { return g_nStartups.load(); }

} // extern "C"
