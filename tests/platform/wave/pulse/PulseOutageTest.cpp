// Opening devices while the sound server is away, hung or not yet started. An output device
// opened then waits for the server and plays once it answers, under the same device; an input
// open fails, and the capture thread tries again. No open keeps its caller for long on a hung server, and a
// stream given up on leaves nothing behind on the server.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "testkit/PulseServer.h"
#include "PulseTestSupport.h"
#include "pulse/PulseContext.h"
#include "pulse/PulseOutputDevice.h"

using namespace pulsetest;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Well above the backend's own bound (CPulseContext::kOpenWaitMs), so that a loaded machine
// does not fail the test, and well below the second that a single wait for a hung server took
// before: it tells the two apart.
constexpr double kOpenLimitMs = 700;

// The lines of `pactl list short <what>`: the server's streams of that kind; -1 if it did not
// answer.
int StreamsOnServer(const zrtest::PulseServer &server, const char *pszWhat)
{
    std::string output;
    if (server.RunClient({"pactl", "list", "short", pszWhat}, &output) != 0)
        return -1;
    int nLines = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        nLines += !line.empty();
    return nLines;
}

// Waits until the server has `nPlaying` playback and `nRecording` record streams; false, with
// what it had last in `saw`, if it does not within the limit.
bool WaitForStreams(const zrtest::PulseServer &server, int nPlaying, int nRecording, std::string &saw)
{
    return WaitUntil(
        [&] {
            const int nSinkInputs = StreamsOnServer(server, "sink-inputs");
            const int nSourceOutputs = StreamsOnServer(server, "source-outputs");
            saw = std::to_string(nSinkInputs) + " sink inputs, " + std::to_string(nSourceOutputs) + " source outputs";
            return nSinkInputs == nPlaying && nSourceOutputs == nRecording;
        },
        kPoll);
}

} // namespace

// A host that starts before its session's sound server (a login race): before, the open failed
// and the module's playback gave up for the whole call. Each test runs in a process of its own,
// so no server has answered this one before.
TEST(PulseNeverAnswered, AnOutputOpenedBeforeAnyServerStartsPlaysOnceOneDoes)
{
    zrtest::PulseServer server("zr_never"); // started only later
    CRampPlayer player;
    testing::internal::CaptureStderr(); // the outage is reported once; not the point here
    ASSERT_EQ(player.Open(), MMSYSERR_NOERROR);
    ASSERT_TRUE(PlayUntil(player, [&] { return player.m_events.Done() >= 3; }));
    testing::internal::GetCapturedStderr();

    ASSERT_TRUE(server.Start()) << server.Error();
    CRecording recording(40);
    ASSERT_TRUE(OpenUntil(recording));
    recording.Start();
    ASSERT_TRUE(PlayUntil(player, [&] { return HeardRamp(server, recording.Samples(), kRate / 2); }));
    EXPECT_EQ(player.m_events.Lost(), 0);
}

class PulseOutage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        // The server answers this process once, whatever ran before.
        ASSERT_TRUE(WaitUntil([] { return zrwave::PulseBackend()->NumDevs(true) == 1; }, kPoll));
    }
    void TearDown() override
    {
        m_server.Resume();
        if (HasFailure())
            std::cerr << "server log:\n" << m_server.Log();
    }

    zrtest::PulseServer m_server{"zr_outage"};
};

TEST_F(PulseOutage, AnOutputOpenedWhileTheServerIsDownPlaysOnceItIsBack)
{
    testing::internal::CaptureStderr(); // the outage is reported once; not the point here
    m_server.Kill();
    ASSERT_TRUE(WaitUntil([] { return zrwave::PulseBackend()->NumDevs(true) == 0; }, kPoll));
    CRampPlayer player;
    ASSERT_EQ(player.Open(), MMSYSERR_NOERROR);
    // Meanwhile buffers pass at the pace of playing, and nothing is reported lost.
    ASSERT_TRUE(PlayUntil(player, [&] { return player.m_events.Done() >= 3; }));
    testing::internal::GetCapturedStderr();

    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    CRecording recording(40);
    ASSERT_TRUE(OpenUntil(recording));
    recording.Start();
    ASSERT_TRUE(PlayUntil(player, [&] { return HeardRamp(m_server, recording.Samples(), kRate / 2); }));
    size_t nHeard = 0;
    if (m_server.BitExact()) {
        EXPECT_TRUE(IsRampStretch(recording.Samples(), &nHeard));
    }
    EXPECT_EQ(player.m_events.Lost(), 0);
}

// SIGSTOP: the connection stays up, the server reads nothing and answers nothing.
TEST_F(PulseOutage, OpensOnAHungServerReturnSoonAndLeaveNoStreamBehind)
{
    m_server.Pause();
    std::vector<std::unique_ptr<CRampPlayer>> players;
    double dSlowestMs = 0;
    for (int i = 0; i < 3; ++i) {
        CRecording recording(2);
        auto start = Clock::now();
        EXPECT_NE(recording.Open(0), MMSYSERR_NOERROR);
        dSlowestMs = std::max(dSlowestMs, MsSince(start));
        players.push_back(std::make_unique<CRampPlayer>());
        start = Clock::now();
        EXPECT_EQ(players.back()->Open(), MMSYSERR_NOERROR);
        dSlowestMs = std::max(dSlowestMs, MsSince(start));
    }
    EXPECT_LT(dSlowestMs, kOpenLimitMs);
    std::cout << "slowest open on the hung server: " << dSlowestMs << " ms\n";
    // Closed before the server has answered for their streams.
    players.resize(1);
    m_server.Resume();

    // The one kept plays, on the stream it asked for while the server was stopped.
    CRecording recording(40);
    ASSERT_TRUE(OpenUntil(recording));
    recording.Start();
    CRampPlayer &player = *players.front();
    ASSERT_TRUE(PlayUntil(player, [&] { return HeardRamp(m_server, recording.Samples(), kRate / 2); }));
    EXPECT_EQ(player.m_events.Lost(), 0);
    // The server's only streams are these two: the given-up ones are gone.
    std::string saw;
    EXPECT_TRUE(WaitForStreams(m_server, 1, 1, saw)) << saw;
    players.clear();
    recording.m_pDevice.reset();
    EXPECT_TRUE(WaitForStreams(m_server, 0, 0, saw)) << saw;
}

// The stream's latency target moves while the ramp plays; every sample written still comes
// back, in order. The server is stopped for a moment now and then, as a busy machine delays
// it, so that the sink runs dry with our sound queued and the target rises.
TEST_F(PulseOutage, LatencyChangesLoseNoSampleWritten)
{
    if (!m_server.BitExact())
        GTEST_SKIP() << m_server.ServerName() << " resamples through its 48 kHz graph: a lost sample cannot be told "
                        "from the resampler's own work";
    CRampPlayer player;
    CRecording recording(200);
    ASSERT_TRUE(OpenRampLoop(player, recording));
    auto *pDevice = dynamic_cast<zrwave::CPulseOutputDevice *>(player.m_pDevice.get());
    ASSERT_NE(pDevice, nullptr);
    const unsigned nStartMs = pDevice->TargetMs();
    ASSERT_TRUE(PlayUntil(player, [&] { return HeardRamp(m_server, recording.Samples(), kRate / 4); }));
    for (int i = 0; i < 5 && pDevice->TargetMs() <= nStartMs; ++i) {
        StallServer(m_server, std::chrono::milliseconds(40));
        const size_t nDone = player.m_events.Done();
        ASSERT_TRUE(PlayUntil(player, [&] { return player.m_events.Done() >= nDone + 4; }));
    }
    ASSERT_TRUE(PlayUntilHeardMore(player, recording, kRate / 2));
    size_t nHeard = 0;
    EXPECT_TRUE(IsRampStretch(recording.Samples(), &nHeard)) << nHeard << " samples heard";
    EXPECT_GT(pDevice->TargetMs(), nStartMs) << pDevice->Underflows() << " underflows";
    EXPECT_EQ(player.m_events.Lost(), 0);
}
