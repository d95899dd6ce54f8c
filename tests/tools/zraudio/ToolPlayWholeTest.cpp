// `zraudio play` plays a sound whole, from its first sample to its last, through a real sound
// server: parec records the null sink's monitor, an oracle that is not the module's capture.
#include <chrono>
#include <iostream>
#include <string>

#include "testkit/MonitorRecorder.h"
#include "ToolPulseFixture.h"

namespace zrtest {
namespace {

constexpr int kRate = 8000;

class ToolPlayWholeTest : public ToolServerTest {
protected:
    // Plays `file` with `codec` while the monitor is recorded, and gives what was heard once
    // the recording has gone on for a while after the tool's end.
    std::vector<int16_t> PlayAndRecord(const std::string &file, const std::string &codec)
    {
        MonitorRecorder recorder(m_server.MonitorName(), m_dir / "monitor.raw");
        EXPECT_TRUE(recorder.Start()) << "parec does not record the monitor";
        RunJson({"play", file, "--codec", codec, "--volume", "100"});
        const size_t nRecorded = recorder.Samples().size();
        // Half a second more, or what a slow server gave meanwhile: the caller's checks tell.
        WaitUntil([&] { return recorder.Samples().size() >= nRecorded + kRate / 2; }, std::chrono::milliseconds(20),
                  std::chrono::seconds(20));
        recorder.Stop();
        return recorder.Samples();
    }
};

class ToolPlayCodecTest : public ToolPlayWholeTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(ToolPlayCodecTest, ATwoSecondToneLastsTwoSecondsAtTheMonitor)
{
    ASSERT_TRUE(WriteToneWav(m_dir / "tone.wav", kRate, 1, 2.0, 1000, 0.5));
    ToneFound tone = FindTone(PlayAndRecord("tone.wav", GetParam()), kRate, 1000);
    std::cout << GetParam() << ": the 2.000 s tone at the monitor: " << tone.Describe() << "\n";
    EXPECT_NEAR(tone.seconds, 2.0, 0.06) << "one packet is 60 ms; " << tone.Describe();
    EXPECT_GT(tone.share, 0.9) << tone.Describe();
}

INSTANTIATE_TEST_SUITE_P(Codecs, ToolPlayCodecTest, ::testing::Values("pcma", "pcmu", "pcm", "g726"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

TEST_F(ToolPlayWholeTest, ASoundShorterThanOnePacketPlays)
{
    ASSERT_TRUE(WriteToneWav(m_dir / "blip.wav", 48000, 1, 0.05, 1000, 0.5));
    ToneFound tone = FindTone(PlayAndRecord("blip.wav", "pcma"), kRate, 1000);
    std::cout << "the 50 ms sound at the monitor: " << tone.Describe() << "\n";
    EXPECT_NEAR(tone.seconds, 0.05, 0.005) << tone.Describe();
    EXPECT_GT(tone.share, 0.8) << tone.Describe();
}

TEST_F(ToolPlayWholeTest, AFileWithoutSoundIsAnErrorAndPlaysNothing)
{
    ASSERT_TRUE(WriteToneWav(m_dir / "empty.wav", kRate, 1, 0.0, 1000, 0.5));
    WriteBytes(m_dir / "empty.al", "");
    for (const char *file : {"empty.wav", "empty.al"}) {
        ToolResult result = RunTool({"play", file}, m_options);
        EXPECT_EQ(result.exitCode, 1) << file;
        EXPECT_NE(result.err.find("holds no audio"), std::string::npos) << file << ": " << result.err;
    }
}

} // namespace
} // namespace zrtest
