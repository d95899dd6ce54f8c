// Loading and unloading the module on Linux, counted by the platform layer: the load starts the
// sockets once, the unload cleans up once, and neither starts a thread. (tests/windows checks
// the same of ZRAudio.dll against the system's own counts.)
#include <dirent.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "platform/ZRWin32.h"
#include "testkit/ModuleLoader.h"

namespace {

int ThreadCount()
{
    int count = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

TEST(ModuleLoadTest, LoadingAndUnloadingStartsNoThreadAndBalancesSockets)
{
    setenv("ZRAUDIO_WAVE_BACKEND", "virtual", 1);
    int threads = ThreadCount();
    int startups = ZRPlatformSocketStartups();
    {
        zrtest::CModuleLoader module;
        ASSERT_TRUE(module.Loaded()) << module.Error();
        EXPECT_EQ(ZRPlatformSocketStartups(), startups + 1);
        EXPECT_EQ(ThreadCount(), threads);
        EXPECT_TRUE(module.Unload());
    }
    EXPECT_EQ(ZRPlatformSocketStartups(), startups);
    EXPECT_EQ(ThreadCount(), threads);
}

} // namespace
