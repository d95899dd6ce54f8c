// `zraudio play` plays a sound whole, from its first sample to its last, through a real sound
// server: parec records the null sink's monitor, an oracle that is not the module's capture.
#include <math.h>
#include <string.h>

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
    // Plays `file` with `codec` (and `more` options) while the monitor is recorded, and gives
    // what was heard once the recording has gone on for a while after the tool's end; `report`
    // gets the tool's JSON object.
    std::vector<int16_t> PlayAndRecord(const std::string &file, const std::string &codec,
                                       const std::vector<std::string> &more = {}, json *report = nullptr)
    {
        MonitorRecorder recorder(m_server.MonitorName(), m_dir / "monitor.raw");
        EXPECT_TRUE(recorder.Start()) << "parec does not record the monitor";
        std::vector<std::string> args = {"play", file, "--codec", codec, "--volume", "100"};
        args.insert(args.end(), more.begin(), more.end());
        json played = RunJson(args);
        if (report)
            *report = played;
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

// A 1000 Hz tone at half of full scale as raw PCM bytes, written here byte by byte rather than
// by libsndfile, which the tool reads them with.
std::string RawTone(const std::string &format, int rate, int channels, double seconds)
{
    std::string bytes;
    const size_t frames = static_cast<size_t>(seconds * rate);
    for (size_t f = 0; f < frames; ++f) {
        const double value = 0.5 * sin(2 * M_PI * 1000 * static_cast<double>(f) / rate);
        const auto s16 = static_cast<int16_t>(lrint(value * 32767));
        std::string sample;
        if (format == "s16le") {
            sample = {static_cast<char>(s16 & 0xff), static_cast<char>((s16 >> 8) & 0xff)};
        } else if (format == "s16be") {
            sample = {static_cast<char>((s16 >> 8) & 0xff), static_cast<char>(s16 & 0xff)};
        } else if (format == "u8") {
            sample = {static_cast<char>(lrint(value * 127) + 128)};
        } else if (format == "f32le") {
            const auto f32 = static_cast<float>(value);
            uint32_t bits;
            memcpy(&bits, &f32, sizeof bits);
            for (int i = 0; i < 4; ++i)
                sample += static_cast<char>((bits >> (8 * i)) & 0xff);
        }
        for (int c = 0; c < channels; ++c)
            bytes += sample;
    }
    return bytes;
}

TEST_F(ToolPlayWholeTest, RawPcmOfTheLayoutGivenPlaysForItsTrueLengthAtItsTruePitch)
{
    struct Case {
        std::string file, format;
        int rate, channels;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        // CD audio named as 16-bit PCM, which alone would play as 8 kHz mono: 11 times too long.
        {"cd.s16", "s16le", 44100, 2, {"--rate", "44100", "--channels", "2"}},
        {"voice.raw", "u8", 22050, 1, {"--format", "u8", "--rate", "22050"}},
        {"studio.raw", "f32le", 48000, 2, {"--format", "f32le", "--rate", "48000", "--channels", "2"}},
        {"net.pcm", "s16be", 16000, 1, {"--format", "s16be", "--rate", "16000"}},
    };
    constexpr double kSeconds = 1.5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        WriteBytes(m_dir / c.file, RawTone(c.format, c.rate, c.channels, kSeconds));
        json report;
        ToneFound tone = FindTone(PlayAndRecord(c.file, "pcma", c.options, &report), kRate, 1000);
        std::cout << c.file << " (" << c.format << ", " << c.rate << " Hz, " << c.channels
                  << " channels): " << report.value("duration_s", 0.0) << " s played, at the monitor "
                  << tone.Describe() << "\n";
        EXPECT_NEAR(report.value("duration_s", 0.0), kSeconds, 0.06) << report;
        EXPECT_EQ(report.value("packets", 0), 25) << report; // 1.5 s in packets of 60 ms
        // A wrong rate moves the tone off 1000 Hz, a wrong format or byte order makes noise.
        EXPECT_NEAR(tone.seconds, kSeconds, 0.06) << tone.Describe();
        EXPECT_GT(tone.share, 0.9) << tone.Describe();
    }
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
