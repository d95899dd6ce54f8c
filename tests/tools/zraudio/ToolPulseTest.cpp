// Playback, streaming and loopback against a real sound server: what the tool plays is
// recorded back from the sink's monitor, and what it streams is decoded by mpg123.
#include <signal.h>

#include <functional>

#include "ToolPulseFixture.h"

namespace zrtest {
namespace {

class ToolPulseTest : public ToolServerTest {
protected:
    // Waits until the recording at `path` holds `samples`; false after a generous limit, with
    // what it held last in `held`.
    static bool WaitForSamples(const std::string &path, size_t samples, size_t &held)
    {
        SoundInfo info;
        const bool bHeld = WaitForSound(path, info, [&](const SoundInfo &read) { return read.samples.size() >= samples; });
        held = info.samples.size();
        return bHeld;
    }

    // What a second tool heard of the sink's monitor while `play` ran: it records from once its
    // file holds `lead` samples until `tail` more have come in after `play`; then `stop` ends
    // it, and `ended` says how it ended.
    void RecordAround(const std::function<void()> &play, size_t lead, size_t tail, int stop, ToolResult &ended,
                      SoundInfo &heard)
    {
        const std::string path = m_dir / "heard.wav";
        ToolProcess recorder;
        ASSERT_TRUE(recorder.Start({"capture", "--codec", "pcm", "--seconds", "600", "-o", "heard.wav"}, m_options));
        size_t held = 0;
        ASSERT_TRUE(WaitForSamples(path, lead, held)) << "recorded " << held << " samples";
        play();
        WaitForSamples(path, 0, held);
        ASSERT_TRUE(WaitForSamples(path, held + tail, held)) << "recorded " << held << " samples";
        recorder.Signal(stop);
        ended = recorder.Wait();
        ASSERT_TRUE(ReadSound(path, heard));
    }
};

TEST_F(ToolPulseTest, PlayedFileComesOutOfTheSinkAsItsToneResampledToTheModuleFormat)
{
    // CD rate and stereo: the tool brings it to 8 kHz mono.
    ASSERT_TRUE(WriteToneWav(m_dir / "tone.wav", 44100, 2, 1.5, 1000, 0.5));
    // Recorded from a second in the file (the input device delivers) until two more seconds
    // after the player has gone (the whole tone is in), then interrupted.
    json played;
    ToolResult recorded;
    SoundInfo heard;
    ASSERT_NO_FATAL_FAILURE(RecordAround(
        [&] { played = RunJson({"play", "tone.wav", "--codec", "pcmu", "--volume", "100"}); }, 8000, 16000, SIGINT,
        recorded, heard));
    EXPECT_EQ(played.value("packets", 0), 25); // 1.5 s in packets of 60 ms
    EXPECT_EQ(played.value("volume_percent", 0), 100);
    EXPECT_EQ(recorded.exitCode, 130) << recorded.err; // interrupted, and the file written all the same
    EXPECT_NE(recorded.err.find("interrupted"), std::string::npos);

    ToneFound tone = FindTone(heard.samples, heard.rate, 1000);
    // Played at full volume through mu-law; a device that opens late may cut a little off
    // its start.
    EXPECT_GT(tone.seconds, 1.2) << tone.Describe();
    EXPECT_GT(tone.share, 0.9) << tone.Describe();
}

// A device that PULSE_SINK or PULSE_SOURCE names is checked as one -d names: before, a wrong
// sink played to nowhere and said so with success, and a wrong source failed only after 10 s
// with a message that did not say why.
TEST_F(ToolPulseTest, DevicesThatTheVariablesNameAreCheckedAsThoseDashDNames)
{
    ASSERT_TRUE(WriteToneWav(m_dir / "tone.wav", 8000, 1, 0.3, 1000, 0.5));
    struct Case {
        std::vector<std::string> args;
        const char *pszVariable;
        const char *pszMessage;
    };
    const Case cases[] = {
        {{"play", "tone.wav"}, "PULSE_SINK", "PULSE_SINK=nosuch names no sink of the sound server"},
        {{"capture", "-s", "1", "-o", "take.wav"}, "PULSE_SOURCE", "PULSE_SOURCE=nosuch names no source"},
        {{"loopback", "-s", "1"}, "PULSE_SINK", "PULSE_SINK=nosuch names no sink"},
        {{"loopback", "-s", "1"}, "PULSE_SOURCE", "PULSE_SOURCE=nosuch names no source"},
    };
    for (const Case &c : cases) {
        ToolOptions options = m_options;
        options.env[c.pszVariable] = "nosuch";
        ToolResult result = RunTool(c.args, options);
        EXPECT_EQ(result.exitCode, 1) << c.args[0] << " with " << c.pszVariable << "\n" << result.err;
        EXPECT_NE(result.err.find(c.pszMessage), std::string::npos) << result.err;
    }
    // A name that is there is taken.
    ToolOptions options = m_options;
    options.env["PULSE_SINK"] = m_server.SinkName();
    EXPECT_EQ(RunTool({"play", "tone.wav"}, options).exitCode, 0);
}

TEST_F(ToolPulseTest, StreamOfALameMp3WritesTheFileAsSentAndItDecodesWithMpg123)
{
    ASSERT_TRUE(WriteToneWav(m_dir / "source.wav", 44100, 1, 2.0, 440, 0.5));
    ASSERT_EQ(m_server.RunClient({"lame", "--quiet", "-b", "64", m_dir / "source.wav", m_dir / "song.mp3"}), 0);

    json result = RunJson({"stream", "song.mp3", "-o", "out.mp3"});
    // 64 kbit/s: 320 bytes for each 40 ms.
    EXPECT_EQ(result.value("packet_bytes", 0), 320);
    EXPECT_DOUBLE_EQ(result.value("bitrate_kbps", 0.0), 64.0);
    EXPECT_EQ(result.value("vbr", true), false);
    EXPECT_NEAR(result.value("duration_s", 0.0), 2.0, 0.01); // libmpg123's count, not the packets'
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
    EXPECT_EQ(result.value("refused_packets", -1), 0);
    EXPECT_EQ(result.value("codec", ""), "pcmu");
    EXPECT_EQ(result.value("volume_percent", 0), 100);
}

TEST_F(ToolPulseTest, StreamOfAVbrFileSaysItIsPacedByItsFirstFrame)
{
    ASSERT_TRUE(WriteToneWav(m_dir / "source.wav", 44100, 1, 2.0, 440, 0.5));
    ASSERT_EQ(m_server.RunClient({"lame", "--quiet", "-V", "2", m_dir / "source.wav", m_dir / "vbr.mp3"}), 0);
    ToolResult result = RunTool({"stream", "vbr.mp3"}, m_options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("vbr.mp3 has a variable bitrate: the player paces it by its first frame"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("vbr:              yes"), std::string::npos) << result.err;
}

TEST_F(ToolPulseTest, RawBytesPlayAsTheCodecTheirNameSays)
{
    // Two seconds of the tone as mu-law bytes; read as A-law they would be noise.
    ASSERT_TRUE(WriteToneWav(m_dir / "tone.wav", 8000, 1, 2.0, 1000, 0.5));
    ASSERT_EQ(m_server.RunClient({"sox", m_dir / "tone.wav", "-t", "ul", m_dir / "tone.ul"}), 0);
    json played;
    ToolResult recorded;
    SoundInfo heard;
    ASSERT_NO_FATAL_FAILURE(
        RecordAround([&] { played = RunJson({"play", "tone.ul"}); }, 4000, 8000, SIGTERM, recorded, heard));
    EXPECT_EQ(played.value("codec", ""), "pcmu");
    EXPECT_EQ(recorded.exitCode, 143);
    // Read as A-law, mu-law bytes are noise: the share at the tone's frequency tells. A loaded
    // machine may cut a little off the tone's start, as the device opens late.
    ToneFound tone = FindTone(heard.samples, heard.rate, 1000);
    EXPECT_GT(tone.seconds, 1.5) << tone.Describe();
    EXPECT_GT(tone.share, 0.9) << tone.Describe();
}

TEST_F(ToolPulseTest, StandardInputPlaysAsASoundFileOrAsRawBytesOfTheCodecGiven)
{
    ASSERT_TRUE(WriteToneWav(m_dir / "tone.wav", 22050, 2, 1.2, 1000, 0.5));
    ASSERT_EQ(m_server.RunClient({"sox", m_dir / "tone.wav", "-r", "8000", "-c", "1", "-t", "ul", m_dir / "tone.bytes"}), 0);
    const std::string tool = ToolProcess::ToolPath();
    struct Case {
        std::string command;
        std::string codec;
    };
    const Case cases[] = {
        {tool + " play --json - < tone.wav", "pcma"},
        {tool + " play --json --raw -c pcmu - < tone.bytes", "pcmu"},
    };
    for (const Case &c : cases) {
        std::string out;
        ASSERT_EQ(m_server.RunClient({"sh", "-c", "cd '" + m_dir.Path() + "' && " + c.command}, &out), 0) << c.command;
        json object = json::parse(out, nullptr, false);
        ASSERT_TRUE(object.is_object()) << out;
        EXPECT_EQ(object.value("file", ""), "-");
        EXPECT_EQ(object.value("codec", ""), c.codec);
        EXPECT_EQ(object.value("packets", 0), 20) << c.command; // 1.2 s in packets of 60 ms
    }
}

TEST_F(ToolPulseTest, JsonOfEveryCommandParsesOnSuccessAndFailureWhateverTheFileNames)
{
    // UTF-8 names, and a Latin-1 one, which is no UTF-8: its byte shows as U+FFFD.
    const std::string utf8 = "t\xc3\xb6ne \xe2\x99\xaa", latin1 = "t\xf6ne";
    for (const std::string &name : {utf8, latin1}) {
        ASSERT_TRUE(WriteToneWav(m_dir / (name + ".wav"), 8000, 1, 1.0, 440, 0.5));
    }
    struct Case {
        std::vector<std::string> args;
        bool ok;
    };
    std::vector<Case> cases;
    for (const std::string &name : {utf8, latin1}) {
        cases.push_back({{"capture", "-s", "1", "-o", name + "-take.wav"}, true});
        cases.push_back({{"capture", "-s", "1", "-o", "/nonexistent/" + name + ".wav"}, false});
        cases.push_back({{"play", name + ".wav"}, true});
        cases.push_back({{"play", name + "-missing.wav"}, false});
        cases.push_back({{"stream", name + ".wav", "-o", name + ".mp3"}, true});
        cases.push_back({{"stream", name + "-missing.mp3"}, false});
        cases.push_back({{"loopback", "-s", "1"}, true});
        cases.push_back({{"loopback", "-s", "1", "--source", name}, false});
        cases.push_back({{"demo", "--module", "/nonexistent/" + name + ".so"}, false});
    }
    cases.push_back({{"demo"}, true});
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &arg : c.args)
            line += " " + arg;
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        ToolResult result = RunTool(args, m_options);
        EXPECT_EQ(result.exitCode, c.ok ? 0 : 1) << "zraudio" << line << "\n" << result.err;
        json object = json::parse(result.out, nullptr, false); // throws nothing; discarded on invalid UTF-8
        ASSERT_TRUE(object.is_object()) << "zraudio" << line << " printed no JSON object:\n" << result.out;
        EXPECT_EQ(object.value("ok", !c.ok), c.ok) << result.out;
        EXPECT_EQ(object.contains("error"), !c.ok) << result.out;
        if (!c.ok) {
            EXPECT_FALSE(object.value("error", "").empty()) << result.out;
        }
        // Every number has its unit in its name or is a count.
        for (const auto &[key, value] : object.items()) {
            if (value.is_number_float()) {
                EXPECT_TRUE(key.ends_with("_s") || key.ends_with("_ms") || key.ends_with("_dbfs") || key.ends_with("_kbps"))
                    << key << " in " << result.out;
            }
        }
        std::string text = result.out;
        if (line.find(latin1) != std::string::npos) {
            EXPECT_NE(text.find("t\xef\xbf\xbdne"), std::string::npos) << "no U+FFFD for the Latin-1 byte: " << text;
        }
        if (line.find(utf8) != std::string::npos) {
            EXPECT_NE(text.find(utf8), std::string::npos) << "the UTF-8 name is not as it was: " << text;
        }
    }
}

} // namespace
} // namespace zrtest
