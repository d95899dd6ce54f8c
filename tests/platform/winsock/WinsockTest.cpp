// Sockets start-up: version negotiation and the balance of start-ups and clean-ups.
#include <gtest/gtest.h>

#include "platform/ZRWin32.h"

namespace {

struct SVersionCase {
    WORD wRequested;
    int expected;
    WORD wVersion; // what WSADATA offers
};

// MAKEWORD takes the major version first, so (0, 9) is 0.9. Requests below 1.1 are refused, and
// those above 2.2 are granted as 2.2.
const SVersionCase kVersionCases[] = {
    {MAKEWORD(0, 0), WSAVERNOTSUPPORTED, MAKEWORD(2, 2)},
    {MAKEWORD(1, 0), WSAVERNOTSUPPORTED, MAKEWORD(2, 2)},
    {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, MAKEWORD(2, 2)},
    {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
    {MAKEWORD(2, 0), 0, MAKEWORD(2, 0)},
    {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
    {MAKEWORD(2, 3), 0, MAKEWORD(2, 2)},
    {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)},
};

} // namespace

TEST(Winsock, StartupNegotiatesTheVersionAndCountsOnlySuccesses)
{
    const int nBefore = ZRPlatformSocketStartups();
    int nStarted = 0;
    for (const SVersionCase &c : kVersionCases) {
        SCOPED_TRACE(c.wRequested);
        WSADATA data;
        EXPECT_EQ(WSAStartup(c.wRequested, &data), c.expected);
        // Checked for refused requests too: they fill in the version data but leave the count
        // alone.
        EXPECT_EQ(data.wVersion, c.wVersion);
        EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
        nStarted += c.expected == 0 ? 1 : 0;
        EXPECT_EQ(ZRPlatformSocketStartups(), nBefore + nStarted);
    }
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
    EXPECT_EQ(ZRPlatformSocketStartups(), nBefore + nStarted);
    // One clean-up for each success, five of the eight cases, brings the count back to where it
    // began.
    for (int i = 0; i < nStarted; ++i)
        EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(ZRPlatformSocketStartups(), nBefore);
}

TEST(Winsock, CleanupWithoutAMatchingStartupFails)
{
    // The count belongs to the process, so a start-up left open by an earlier test would let the
    // first clean-up succeed; this stops the test before that can mislead.
    ASSERT_EQ(ZRPlatformSocketStartups(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(ZRPlatformSocketStartups(), 1);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(ZRPlatformSocketStartups(), 0);
}
