// Loading and unloading the module on Linux, counted by the platform layer: the load starts the
// sockets once and starts no thread. The module stays loaded once loaded, so that a thread of
// it that still runs when the host unloads it keeps its code: its clean-up runs at exit.
// (tests/windows checks ZRAudio.dll against the system's own counts.)
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/ZRWin32.h"
#include "testkit/ModuleLoader.h"
#include "testkit/Spawn.h"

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

TEST(ModuleLoadTest, LoadingStartsTheSocketsOnceAndNoThreadAndUnloadingKeepsTheModule)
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
    // Still loaded, and loading it again finds the same module, which starts nothing again.
    void *pStillThere = dlopen(zrtest::CModuleLoader::DefaultPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(pStillThere, nullptr);
    if (pStillThere)
        dlclose(pStillThere);
    EXPECT_EQ(ZRPlatformSocketStartups(), startups + 1);
    EXPECT_EQ(ThreadCount(), threads);
}

// A host that unloads the module while it still holds the capture object, whose thread wakes
// every 10 ms: before, the unload unmapped the code under that thread and the host crashed.
TEST(ModuleLoadTest, AHostThatUnloadsTheModuleWhileItsCaptureRunsGoesOn)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("ZRAUDIO_WAVE_BACKEND", "virtual", 1);
        zrtest::CModuleLoader module;
        if (!module.Loaded() || !module.Get("IZRAudioCapture"))
            _exit(2);
        module.Unload();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Without the exit handlers: the capture object is still held, on purpose.
        _exit(0);
    }
    const int nStatus = zrtest::WaitForChild(pid, std::chrono::seconds(60));
    ASSERT_NE(nStatus, -1) << "the host hung";
    EXPECT_EQ(nStatus, 0) << "the host's exit status, or 128 + the signal it died of";
}

} // namespace
