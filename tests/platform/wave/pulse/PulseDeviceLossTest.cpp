// The sound server going away under open devices, and coming back.
#include <gtest/gtest.h>

#include "testkit/PulseServer.h"
#include "PulseTestSupport.h"

using namespace pulsetest;

namespace {

class PulseDeviceLoss : public CServerTest {
protected:
    PulseDeviceLoss() : CServerTest("zr_loss") {}
};

} // namespace

TEST_F(PulseDeviceLoss, AKilledServerLosesTheInputWhileTheOutputPlaysOnOnceTheServerIsBack)
{
    CRampPlayer player;
    ASSERT_EQ(player.Open(), MMSYSERR_NOERROR);
    auto pFirst = std::make_unique<CRecording>(40);
    ASSERT_EQ(pFirst->Open(0), MMSYSERR_NOERROR);
    pFirst->Start();
    ASSERT_TRUE(PlayUntil(player, [&] { return HeardRamp(m_server, pFirst->Samples(), kRate / 2); }));
    size_t nHeard = 0;
    if (m_server.BitExact()) {
        EXPECT_TRUE(IsRampStretch(pFirst->Samples(), &nHeard));
    }

    m_server.Kill();
    ASSERT_TRUE(pFirst->m_events.WaitLost());
    ASSERT_TRUE(player.m_events.WaitLost());
    EXPECT_EQ(pFirst->m_events.Lost(), 1);
    EXPECT_EQ(player.m_events.Lost(), 1);
    // The front takes the output's buffers back after a loss; the lost input is closed.
    player.Reset();
    pFirst.reset();
    EXPECT_EQ(m_pBackend->NumDevs(true), 0u);

    // Without a server the output still completes what it is given, at the pace of playing.
    const size_t nDoneBefore = player.m_events.Done();
    ASSERT_TRUE(PlayUntil(player, [&] { return player.m_events.Done() >= nDoneBefore + 3; }));

    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    // As the capture thread does: try to open again and again until it works.
    CRecording second(40);
    ASSERT_TRUE(OpenUntil(second));
    second.Start();
    // The same output device, on a stream of its own making, plays the ramp bit-exactly.
    ASSERT_TRUE(PlayUntil(player, [&] { return HeardRamp(m_server, second.Samples(), kRate / 2); }));
    if (m_server.BitExact()) {
        EXPECT_TRUE(IsRampStretch(second.Samples(), &nHeard));
    }
    EXPECT_EQ(player.m_events.Lost(), 1);
    EXPECT_EQ(second.m_events.Lost(), 0);
}

// A headset unplugged and plugged back, five times: the output makes its stream again after
// each. (How soon, desktop_probe's reload says.)
TEST_F(PulseDeviceLoss, TheOutputPlaysOnAfterEachOfFiveReloadsOfItsSink)
{
    CRampPlayer player;
    ASSERT_EQ(player.Open(), MMSYSERR_NOERROR);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(m_server.ReloadSink()) << "reload " << i;
        // The monitor is the new sink's: a recording opened now hears only what plays on it.
        CRecording recording(40);
        ASSERT_TRUE(OpenUntil(recording));
        recording.Start();
        ASSERT_TRUE(PlayUntil(player, [&] { return HeardRamp(m_server, recording.Samples(), kRate / 4); }))
            << "not heard after reload " << i;
        player.Reset(); // as the front does after a loss; a no-op for buffers still playing
    }
}

TEST_F(PulseDeviceLoss, DevicesCloseAtOnceWhileTheServerIsAway)
{
    CRampPlayer player;
    CRecording recording(10);
    ASSERT_TRUE(OpenRampLoop(player, recording));
    player.Feed();

    m_server.Kill();
    ASSERT_TRUE(player.m_events.WaitLost());
    ASSERT_TRUE(recording.m_events.WaitLost());
    // The output is retrying in the background now, and holds a buffer submitted since.
    player.Feed(1);
    player.m_pDevice.reset();
    recording.m_pDevice.reset();
}

TEST_F(PulseDeviceLoss, ALostInputRecordsNoMoreEvenWhenTheServerReturns)
{
    CRecording recording(20);
    ASSERT_EQ(recording.Open(0), MMSYSERR_NOERROR);
    recording.Start();
    ASSERT_TRUE(recording.m_events.WaitDone(1));

    m_server.Kill();
    ASSERT_TRUE(recording.m_events.WaitLost());
    const size_t nDone = recording.m_events.Done();
    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    // A device opened now (once the retry pause allows) records; the lost one stays silent.
    CRecording fresh(2);
    ASSERT_TRUE(OpenUntil(fresh));
    fresh.Start();
    ASSERT_TRUE(fresh.m_events.WaitDone(2));
    EXPECT_EQ(recording.m_events.Done(), nDone);
    EXPECT_EQ(recording.m_events.Lost(), 1);
}
