// The backend's mainloop thread, when no thread can be made: libpulse then reports its loop
// started all the same, and an open used to wait for it without end (a host's Release of capture
// hung with it). Now such an open fails, the failure is reported once, and an open after the
// pause tries again. Each case runs in a process of its own (as CTest runs them), before any
// other use of the backend there.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "PulseTestSupport.h"
#include "platform/ZRWave.h"
#include "pulse/PulseContext.h"
#include "testkit/Spawn.h"

using namespace pulsetest;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The lines of ours in `text` that report the failed start.
int StartFailureReports(const std::string &text)
{
    int nReports = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        nReports += line.starts_with("ZRAudio: cannot start a thread for the sound server's connection");
    return nReports;
}

// In a child process: an address-space limit just above what the process maps now, so that
// no thread stack (8 MB) can be mapped, as `ulimit -v` does to a host.
bool LimitAddressSpace()
{
    std::ifstream statm("/proc/self/statm");
    size_t nPages = 0;
    if (!(statm >> nPages))
        return false;
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = nPages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + (4u << 20);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

void LiftAddressSpaceLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_AS, &limit);
}

} // namespace

TEST(PulseLoopStart, UnderAnAddressSpaceLimitOpensFailAndWorkOnceTheLimitIsLifted)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers' own memory does not live with an address-space limit";
    zrtest::PulseServer server("zr_loop");
    ASSERT_TRUE(server.Start()) << server.Error();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit codes say which step failed: 2 no limit, 3 a device counted, 4 an open worked,
        // 5 no device after the limit went.
        if (!LimitAddressSpace())
            _exit(2);
        if (zrwave::PulseBackend()->NumDevs(true) != 0)
            _exit(3);
        HWAVEIN hWaveIn = nullptr;
        const WAVEFORMATEX format = Format();
        if (waveInOpen(&hWaveIn, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR)
            _exit(4);
        LiftAddressSpaceLimit();
        const bool bBack = WaitUntil([] { return zrwave::PulseBackend()->NumDevs(true) == 1; }, kPoll);
        _exit(bBack ? 0 : 5);
    }
    const int nStatus = zrtest::WaitForChild(pid, std::chrono::seconds(60));
    EXPECT_NE(nStatus, -1) << "the child hung";
    EXPECT_EQ(nStatus, 0);
}

// libpulse's own failure, made at will: its start reports success and no thread runs.
TEST(PulseLoopStart, ALoopThatReportsItsStartButNeverRunsIsAFailedOpenTriedAgainLater)
{
    zrtest::PulseServer server("zr_loop");
    ASSERT_TRUE(server.Start()) << server.Error();
    zrwave::CPulseContext::SetLoopStarterForTest([](pa_threaded_mainloop *) { return 0; });
    testing::internal::CaptureStderr();
    const UINT nInputs = zrwave::PulseBackend()->NumDevs(true);
    const UINT nOutputs = zrwave::PulseBackend()->NumDevs(false);
    CRecording recording(2);
    const MMRESULT nOpen = recording.Open(0);
    zrwave::CPulseContext::SetLoopStarterForTest(nullptr);
    const bool bBack = WaitUntil([] { return zrwave::PulseBackend()->NumDevs(true) == 1; }, kPoll);
    const std::string output = testing::internal::GetCapturedStderr();

    EXPECT_EQ(nInputs, 0u);
    EXPECT_EQ(nOutputs, 0u);
    EXPECT_EQ(nOpen, MMSYSERR_BADDEVICEID);
    EXPECT_TRUE(bBack);
    EXPECT_EQ(StartFailureReports(output), 1) << output;
    EXPECT_EQ(recording.Open(0), MMSYSERR_NOERROR);
}
