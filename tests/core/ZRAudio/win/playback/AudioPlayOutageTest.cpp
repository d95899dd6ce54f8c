// A call begun while the sound server is away, or hung, through the playback object and the
// sound-server backend against a real server of the test's own. The old source stops and a new
// one starts while the server is down (killed) or stopped (SIGSTOP); the new source is heard
// once the server is back, without the host doing anything more, and InputData never waits
// long for a hung server.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PlaybackServerFixture.h"
#include "testkit/MonitorRecorder.h"
#include "testkit/PacketPacer.h"

using namespace playback_test;
using zrtest::MonitorRecorder;

namespace {

void *const A = Source(0xA);
void *const B = Source(0xB);
constexpr auto kPacketTime = std::chrono::milliseconds(60);
using Clock = std::chrono::steady_clock;

class PlaybackDuringAnOutage : public PlaybackOnAServer {
protected:
    PlaybackDuringAnOutage() : PlaybackOnAServer("zr_call") {}

    void SetUp() override
    {
        PlaybackOnAServer::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(m_play->Start(A, 0), 0);
        ASSERT_TRUE(WaitUntil([&] { return DeviceOpen(*m_play); }));
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(m_play->InputData(A, NextPacket().get()), 0);
    }

    PacketPtr NextPacket()
    {
        std::vector<uint8_t> bytes = Payload(960, m_nSeed++);
        G726State unused{};
        m_sent.push_back(DecodeChunk(CODEC_PCM, bytes.data(), unused));
        return MakePacket(CODEC_PCM, bytes);
    }

    // Sends B's packets at their rate until five in a row come back whole from the monitor;
    // the slowest InputData call goes to `pdSlowestMs`. The five are from half a second back:
    // packets handed in while the device was being opened wait in its queue, which holds up
    // to six buffers, before they are heard.
    bool HeardAfterwards(double *pdSlowestMs)
    {
        MonitorRecorder recorder(m_server.MonitorName(), RecordingPath("outage"));
        if (!recorder.Start())
            return false;
        const size_t nFirst = m_sent.size();
        zrtest::CPacketPacer pacer(1);
        for (size_t i = 0; i < 200; ++i) {
            pacer.WaitTurn();
            PacketPtr pPacket = NextPacket();
            const auto before = Clock::now();
            EXPECT_EQ(m_play->InputData(B, pPacket.get()), 0);
            *pdSlowestMs = std::max(*pdSlowestMs, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            if (m_sent.size() - nFirst >= 12) {
                std::vector<int16_t> run;
                for (size_t k = m_sent.size() - 12; k < m_sent.size() - 7; ++k)
                    run.insert(run.end(), m_sent[k].begin(), m_sent[k].end());
                if (CameBack(recorder.Samples(), run))
                    return true;
            }
        }
        return false;
    }

    uint32_t m_nSeed = 1;
    std::vector<std::vector<int16_t>> m_sent;
};

TEST_F(PlaybackDuringAnOutage, ACallBegunWhileTheServerIsDownIsHeardOnceItIsBack)
{
    m_server.Kill();
    ASSERT_EQ(m_play->Stop(A), 0);
    ASSERT_EQ(m_play->Start(B, 0), 0);
    // The thread's one opening attempt gives a device that waits for the server.
    ASSERT_TRUE(WaitUntil([&] { return DeviceOpen(*m_play); }));
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(kPacketTime);
        EXPECT_EQ(m_play->InputData(B, NextPacket().get()), 0);
    }
    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    double dSlowestMs = 0;
    EXPECT_TRUE(HeardAfterwards(&dSlowestMs)) << "the new source was never heard";
}

TEST_F(PlaybackDuringAnOutage, OnAHungServerTheNewSourceWaitsBrieflyAndIsHeardOnceItAnswers)
{
    m_server.Pause();
    ASSERT_EQ(m_play->Stop(A), 0);
    ASSERT_EQ(m_play->Start(B, 0), 0);
    // The host keeps sending while the playback thread opens its device on the stopped server.
    double dSlowestMs = 0;
    zrtest::CPacketPacer pacer(1);
    for (int i = 0; i < 10; ++i) {
        pacer.WaitTurn();
        PacketPtr pPacket = NextPacket();
        const auto before = Clock::now();
        m_play->InputData(B, pPacket.get());
        dSlowestMs = std::max(dSlowestMs, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    }
    EXPECT_TRUE(DeviceOpen(*m_play));
    std::cout << "slowest InputData while the server was stopped: " << dSlowestMs << " ms\n";
    // The backend gives the server 200 ms; the margin is for a loaded machine. Before, two
    // waits of a second each held the host.
    EXPECT_LT(dSlowestMs, 700.0);
    m_server.Resume();
    EXPECT_TRUE(HeardAfterwards(&dSlowestMs)) << "the new source was never heard";

    // One stream of ours on the server: the one playing B.
    ASSERT_EQ(m_play->Stop(B), 0);
    std::string output;
    EXPECT_TRUE(WaitUntil(
        [&] {
            output.clear();
            return m_server.RunClient({"pactl", "list", "short", "sink-inputs"}, &output) == 0 && output.empty();
        },
        std::chrono::milliseconds(50)))
        << "left on the server:\n"
        << output;
}

} // namespace
