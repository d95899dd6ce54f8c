/*
 * Checks that the mutex is recursive and lets another thread in only after its holder has left as
 * often as it entered.
 */
#include "ZRBase/ZRMutex.h"

#include <gtest/gtest.h>

#include <thread>

#include "ZRBase/ZRTypes.h"

TEST(ZRMutex, TheHolderMayEnterAgainAndOthersWaitUntilItHasLeftAsOften)
{
    CZRMutex mutex;
    ASSERT_EQ(mutex.Enter(), ERR_OK);
    ASSERT_EQ(mutex.Enter(0xFFFFFFFFu), ERR_OK);
    {
        CZRGuard guard(mutex); // a third level
    }
    // The holder itself could enter again, so the try needs another thread. A success is undone
    // there, leaving the mutex free for the next try.
    auto tryFromOtherThread = [&mutex](uint32_t nTimeoutMs) {
        int nResult = 0;
        std::thread other([&] {
            nResult = mutex.Enter(nTimeoutMs);
            if (nResult == ERR_OK)
                mutex.Leave();
        });
        other.join();
        return nResult;
    };
    EXPECT_EQ(tryFromOtherThread(0), ERR_FAIL);
    EXPECT_EQ(tryFromOtherThread(10), ERR_FAIL); // times out
    mutex.Leave();
    EXPECT_EQ(tryFromOtherThread(0), ERR_FAIL); // still held once
    mutex.Leave();
    EXPECT_EQ(tryFromOtherThread(0), ERR_OK);
    EXPECT_EQ(tryFromOtherThread(0xFFFFFFFFu), ERR_OK);
}
