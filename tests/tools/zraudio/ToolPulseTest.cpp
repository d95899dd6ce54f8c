// Playback, streaming and loopback against a real sound server: what the tool plays is
// recorded back from the sink's monitor, and what it streams is decoded by mpg123.
#include <signal.h>

#include "ToolPulseFixture.h"

namespace zrtest {
namespace {

class ToolPulseTest : public ToolServerTest {};

TEST_F(ToolPulseTest, PlayedFileComesOutOfTheSinkAsItsToneResampledToTheModuleFormat)
{
    // CD rate and stereo: the tool brings it to 8 kHz mono.
    ASSERT_TRUE(WriteToneWav(m_dir / "tone.wav", 44100, 2, 1.5, 1000, 0.5));
    // A second tool records the sink's monitor meanwhile, until it is interrupted.
    ToolProcess recorder;
    ASSERT_TRUE(recorder.Start({"capture", "--codec", "pcm", "--seconds", "600", "-o", "heard.wav"}, m_options));
    // Its first line a second in: the input device delivers.
    ASSERT_TRUE(recorder.WaitForOutput("capture: 1 of")) << recorder.Wait().err;

    json played = RunJson({"play", "tone.wav", "--codec", "pcmu", "--volume", "100"});
    EXPECT_EQ(played.value("packets", 0), 25); // 1.5 s in packets of 60 ms
    EXPECT_EQ(played.value("volume", 0), 100);

    // Two more seconds recorded after the player has gone: the whole tone is in.
    std::string lines = recorder.Output();
    size_t last = lines.rfind("capture: ");
    int second = last == std::string::npos ? 0 : atoi(lines.c_str() + last + 9);
    ASSERT_TRUE(recorder.WaitForOutput("capture: " + std::to_string(second + 2) + " of"));
    recorder.Signal(SIGINT);
    ToolResult recorded = recorder.Wait();
    EXPECT_EQ(recorded.exitCode, 130) << recorded.err; // interrupted, and the file written all the same
    EXPECT_NE(recorded.err.find("interrupted"), std::string::npos);

    SoundInfo heard;
    ASSERT_TRUE(ReadSound(m_dir / "heard.wav", heard));
    ToneFound tone = FindTone(heard.samples, heard.rate, 1000);
    // Played at full volume through mu-law; a device that opens late may cut a little off
    // its start.
    EXPECT_GT(tone.seconds, 1.2);
    EXPECT_GT(tone.share, 0.9);
}

TEST_F(ToolPulseTest, StreamOfALameMp3WritesTheFileAsSentAndItDecodesWithMpg123)
{
    ASSERT_TRUE(WriteToneWav(m_dir / "source.wav", 44100, 1, 2.0, 440, 0.5));
    ASSERT_EQ(m_server.RunClient({"lame", "--quiet", "-b", "64", m_dir / "source.wav", m_dir / "song.mp3"}), 0);

    json result = RunJson({"stream", "song.mp3", "-o", "out.mp3"});
    // 64 kbit/s: 320 bytes for each 40 ms.
    EXPECT_EQ(result.value("packet_bytes", 0), 320);
    EXPECT_DOUBLE_EQ(result.value("bitrate", 0.0), 64.0);
    int64_t packets = result.value("packets", 0);
    std::string song = ReadBytes(m_dir / "song.mp3");
    // Every whole chunk after the first frame header (which leads the output) was streamed.
    EXPECT_EQ(packets, static_cast<int64_t>((song.size() - 4) / 320));
    std::string out = ReadBytes(m_dir / "out.mp3");
    EXPECT_EQ(out.size(), 4 + static_cast<size_t>(packets) * 320);
    EXPECT_EQ(out, song.substr(0, out.size())) << "the stream is not the file's own bytes in order";

    ASSERT_EQ(m_server.RunClient({"mpg123", "-q", "-w", m_dir / "decoded.wav", m_dir / "out.mp3"}), 0);
    SoundInfo decoded;
    ASSERT_TRUE(ReadSound(m_dir / "decoded.wav", decoded));
    double seconds = static_cast<double>(decoded.samples.size()) / decoded.channels / decoded.rate;
    EXPECT_GT(seconds, 1.8);
    EXPECT_GT(FindTone(decoded.samples, decoded.rate, 440).share, 0.9);
}

TEST_F(ToolPulseTest, StreamOfAWavFileConvertsItElsewhereThanTheUsersFolder)
{
    ASSERT_TRUE(WriteToneWav(m_dir / "voice.wav", 8000, 1, 2.0, 440, 0.5));
    // The user's own tmp.mp3 must survive the conversion.
    WriteBytes(m_dir / "tmp.mp3", "mine");

    json result = RunJson({"stream", "voice.wav", "-o", "out.mp3"});
    EXPECT_GE(result.value("packets", 0), 45); // about 50 packets of 40 ms
    EXPECT_EQ(ReadBytes(m_dir / "tmp.mp3"), "mine");
    ASSERT_EQ(m_server.RunClient({"mpg123", "-q", "-w", m_dir / "decoded.wav", m_dir / "out.mp3"}), 0);
    SoundInfo decoded;
    ASSERT_TRUE(ReadSound(m_dir / "decoded.wav", decoded));
    EXPECT_GT(FindTone(decoded.samples, decoded.rate, 440).share, 0.9);
}

TEST_F(ToolPulseTest, LoopbackFeedsEveryCapturedPacketToPlaybackForTheSecondsAsked)
{
    json result = RunJson({"loopback", "--seconds", "2", "--codec", "pcmu"});
    // 2 s in packets of 60 ms, all taken by the playback service.
    EXPECT_GE(result.value("packets", 0), 34);
    EXPECT_EQ(result.value("refused", -1), 0);
    EXPECT_EQ(result.value("codec", ""), "pcmu");
}

} // namespace
} // namespace zrtest
