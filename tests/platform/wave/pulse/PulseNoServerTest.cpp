// With no server to reach, the backend counts no device and every input open fails with the
// codes of a machine without a sound card, cheaply, without starting a server, and saying so
// once per outage, as often as the capture thread asks (every 10 ms). An output open during an
// outage gives a device that waits for the server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "testkit/PulseServer.h"
#include "PulseTestSupport.h"
#include "pulse/PulseContext.h"

using namespace pulsetest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRetryPause = std::chrono::milliseconds(zrwave::CPulseContext::kRetryPauseMs);

struct SCase {
    const char *pszName;
    bool bStaleSocket; // a killed server's socket file refuses; a stopped one removes it
};

class PulseNoServer : public ::testing::TestWithParam<SCase> {};

// Asks as the capture thread does until the backend's count is `nDevs`: it hears of a lost
// connection on its own thread a moment later, and finds a server that is back with its next
// attempt after the pause.
bool AskUntil(UINT nDevs)
{
    const auto deadline = Clock::now() + kLimit;
    while (zrwave::PulseBackend()->NumDevs(true) != nDevs) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Each test begins connected, so that what it sees is an outage of its own, whatever ran
// before it in this process.
void Connect(zrtest::PulseServer &server)
{
    ASSERT_TRUE(server.Start()) << server.Error();
    ASSERT_TRUE(AskUntil(1));
    ASSERT_TRUE(zrwave::PulseServerAnswers());
}

// The lines of `text` that report an outage; any other line of ours is a failure. libpulse
// writes its own diagnostics to the same stream (it says "Invalid shared memory segment size"
// when it meets what a killed server left behind), and those are not ours to count.
int OutageReports(const std::string &text)
{
    static const std::string kOurs = "ZRAudio";
    static const std::string kStart = "ZRAudio: no sound server reachable (";
    static const std::string kEnd = "); sound waits until one answers";
    int nReports = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(kOurs))
            continue;
        const bool bReport = line.size() > kStart.size() + kEnd.size() && line.starts_with(kStart) &&
                             line.ends_with(kEnd);
        EXPECT_TRUE(bReport) << "unexpected output: " << line;
        nReports += bReport;
    }
    return nReports;
}

} // namespace

TEST_P(PulseNoServer, CountsNoDeviceAndFailsEveryOpenCheaplyReportingTheOutageOnce)
{
    zrtest::PulseServer server("zr_absent");
    ASSERT_NO_FATAL_FAILURE(Connect(server));
    if (GetParam().bStaleSocket)
        server.Kill();
    else
        server.Stop();
    struct stat st;
    ASSERT_EQ(stat(server.Socket().c_str(), &st) == 0, GetParam().bStaleSocket);

    zrwave::IWaveBackend *pBackend = zrwave::PulseBackend();
    const WAVEFORMATEX format = Format();
    CDeviceEvents events;
    testing::internal::CaptureStderr();
    const bool bLost = AskUntil(0);
    // About half a second of a capture thread's retries: a few real attempts, the rest
    // answered from the remembered refusal.
    const unsigned long nAttemptsBefore = zrwave::CPulseContext::AttemptCount();
    const auto begin = Clock::now();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(pBackend->NumDevs(true), 0u);
        EXPECT_EQ(pBackend->NumDevs(false), 1u); // the default sink, waiting for its server
        EXPECT_FALSE(zrwave::PulseServerAnswers());
        std::unique_ptr<zrwave::IWaveDevice> pDevice;
        EXPECT_EQ(pBackend->Open(true, 0, format, &events, pDevice), MMSYSERR_BADDEVICEID);
        EXPECT_EQ(pBackend->Open(true, WAVE_MAPPER, format, &events, pDevice), MMSYSERR_NODRIVER);
        EXPECT_FALSE(pDevice);
        EXPECT_EQ(pBackend->Open(false, WAVE_MAPPER, format, &events, pDevice), MMSYSERR_NOERROR);
        EXPECT_TRUE(pDevice);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto elapsed = Clock::now() - begin;
    const unsigned long nAttempts = zrwave::CPulseContext::AttemptCount() - nAttemptsBefore;
    const std::string output = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bLost);

    EXPECT_EQ(OutageReports(output), 1) << output;
    // Attempts are at least a pause apart, however slowly the loop ran; and there are some,
    // or a server that came back would never be found.
    EXPECT_LE(nAttempts, 1 + static_cast<unsigned long>(elapsed / kRetryPause));
    EXPECT_GE(nAttempts, 1u);
    EXPECT_EQ(events.Done(), 0u);
    EXPECT_EQ(events.Lost(), 0);
    // Nothing started a server in our directory meanwhile.
    EXPECT_NE(server.RunClient({"pactl", "info"}), 0);
}

INSTANTIATE_TEST_SUITE_P(, PulseNoServer,
                         testing::Values(SCase{"NoSocket", false}, SCase{"StaleSocketOfAKilledServer", true}),
                         [](const testing::TestParamInfo<SCase> &info) { return std::string(info.param.pszName); });

TEST(PulseOutage, IsReportedAgainOnlyOnceAConnectionMadeAfterItIsLostAgain)
{
    zrtest::PulseServer server("zr_outage");
    ASSERT_NO_FATAL_FAILURE(Connect(server));
    testing::internal::CaptureStderr();
    server.Kill();
    const bool bFirstLost = AskUntil(0);
    const bool bRestarted = server.Start();
    // Found again by the next attempt after the pause; a connection that is up says nothing.
    const bool bBack = bRestarted && AskUntil(1);
    const std::string duringFirst = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    server.Kill();
    const bool bSecondLost = AskUntil(0);
    const std::string duringSecond = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bFirstLost);
    ASSERT_TRUE(bRestarted) << server.Error();
    ASSERT_TRUE(bBack);
    ASSERT_TRUE(bSecondLost);

    EXPECT_EQ(OutageReports(duringFirst), 1) << duringFirst;
    EXPECT_EQ(OutageReports(duringSecond), 1) << duringSecond;
}
