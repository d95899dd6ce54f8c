// The capture command against a real sound server: the files it writes as it records, what
// it leaves when it is stopped by a signal, and what it shows on a terminal, on a pipe and
// when asked to be quiet.
#include <signal.h>
#include <sndfile.h>

#include "ToolPulseFixture.h"

namespace zrtest {
namespace {

class ToolCaptureTest : public ToolServerTest {
protected:
    // Waits until `path` reads as a sound file of at least `seconds`; false after a generous
    // limit, with what was read last in `info`.
    static bool WaitForRecording(const std::string &path, double seconds, SoundInfo &info)
    {
        return WaitForSound(path, info, [&](const SoundInfo &read) {
            return read.rate > 0 && static_cast<double>(read.samples.size()) >= seconds * read.rate;
        });
    }
};

TEST_F(ToolCaptureTest, CaptureWritesWavFilesOfTheModuleFormatAndRawFilesOfWholePackets)
{
    struct Case {
        std::vector<std::string> options;
        std::string codec, file;
        int wavSubtype; // 0 for a raw file
    };
    const Case cases[] = {
        {{"--codec", "pcma"}, "pcma", "take.wav", SF_FORMAT_PCM_16},
        {{"-c", "pcmu", "--keep-codec"}, "pcmu", "take.wav", SF_FORMAT_ULAW},
        {{"-kc", "pcma"}, "pcma", "take.WAV", SF_FORMAT_ALAW}, // bundled, and the extension in capitals
        {{"-c", "pcmu"}, "pcmu", "take.raw", 0},
        {{}, "pcmu", "take.ulaw", 0}, // the codec named by the extension
        {{}, "pcm", "take.s16", 0},
        {{"--raw", "-c", "pcm"}, "pcm", "take.bin", 0},
    };
    for (const Case &c : cases) {
        std::string line = c.file;
        for (const std::string &o : c.options)
            line += " " + o;
        SCOPED_TRACE(line);
        std::vector<std::string> args = {"capture", "--seconds", "1", "-o", c.file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        json result = RunJson(args);
        int64_t packets = result.value("packets", 0);
        EXPECT_GT(packets, 0);
        EXPECT_EQ(result.value("codec", ""), c.codec);
        EXPECT_EQ(result.value("output", ""), c.file);
        EXPECT_TRUE(result["level_dbfs"].is_number());
        // A packet is 480 bytes: 60 ms of G.711, 30 ms of PCM.
        const size_t samplesPerPacket = c.codec == "pcm" ? 240 : 480;
        EXPECT_DOUBLE_EQ(result.value("duration_s", 0.0), static_cast<double>(packets * samplesPerPacket) / 8000);
        if (c.wavSubtype == 0) {
            EXPECT_EQ(ReadBytes(m_dir / c.file).size(), static_cast<size_t>(packets) * 480);
            continue;
        }
        SoundInfo info;
        ASSERT_TRUE(ReadSound(m_dir / c.file, info));
        EXPECT_EQ(info.rate, 8000);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | c.wavSubtype);
        EXPECT_EQ(info.samples.size(), static_cast<size_t>(packets) * 480);
    }
}

TEST_F(ToolCaptureTest, TheWavIsValidWhileItGrowsAndASignalEndsItWithEverythingRecorded)
{
    struct Case {
        int signal;
        int exitCode;
        const char *message;
    };
    const Case cases[] = {
        {SIGTERM, 143, "interrupted (SIGTERM)"},
        {SIGHUP, 129, "interrupted (SIGHUP)"},
        {SIGINT, 130, "interrupted (SIGINT)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ToolProcess recorder;
        std::string file = std::string("take-") + std::to_string(c.signal) + ".wav";
        ASSERT_TRUE(recorder.Start({"capture", "--seconds", "600", "-o", file, "--json"}, m_options));
        // Read while it records: a WAV file of a second and more, header and all.
        SoundInfo growing;
        ASSERT_TRUE(WaitForRecording(m_dir / file, 1.0, growing)) << "the recording did not grow to a second: "
                                                                   << growing.samples.size() << " samples";
        recorder.Signal(c.signal);
        ToolResult result = recorder.Wait();
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        json object = json::parse(result.out, nullptr, false);
        ASSERT_TRUE(object.is_object()) << result.out;
        EXPECT_EQ(object.value("ok", true), false);
        EXPECT_EQ(object.value("error", ""), c.message);

        SoundInfo recorded;
        ASSERT_TRUE(ReadSound(m_dir / file, recorded));
        EXPECT_GE(recorded.samples.size(), growing.samples.size());
        EXPECT_EQ(static_cast<int64_t>(recorded.samples.size()), object.value("packets", 0) * 480);
        // The header counts every byte of the file: nothing recorded is outside it.
        EXPECT_EQ(ReadBytes(m_dir / file).size(), 44 + recorded.samples.size() * 2);
    }
}

TEST_F(ToolCaptureTest, DeviceOptionPicksTheSourceAndAnUnknownOneOrAnUnwritableFileFailsAtOnce)
{
    json chosen = RunJson({"capture", "-s", "1", "-d", m_server.MonitorName(), "-o", "take.wav"});
    EXPECT_GT(chosen.value("packets", 0), 0);

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"capture", "-d", "no_such_source", "-o", "take.wav"}, "the sound server has no source named \"no_such_source\""},
        {{"play", "-d", "no_such_sink", "tone.wav"}, "the sound server has no sink named \"no_such_sink\""},
        {{"loopback", "--source", "no_such_source"}, "no source named \"no_such_source\""},
        {{"capture", "-s", "600", "-o", "/nonexistent/take.wav"}, "cannot write /nonexistent/take.wav"},
    };
    ASSERT_TRUE(WriteToneWav(m_dir / "tone.wav", 8000, 1, 0.5, 1000, 0.5));
    for (const Case &c : cases) {
        ToolResult result = RunTool(c.args, m_options);
        EXPECT_EQ(result.exitCode, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

TEST_F(ToolCaptureTest, ProgressIsDrawnOnATerminalOnlyAndStandardOutputCarriesOnlyData)
{
    ToolOptions terminal = m_options;
    terminal.terminal = true;
    ToolResult drawn = RunTool({"capture", "--seconds", "1", "-o", "take.wav"}, terminal);
    EXPECT_EQ(drawn.exitCode, 0) << drawn.out;
    // Redrawn in place: carriage returns, a bar of # and a meter in dBFS.
    EXPECT_NE(drawn.out.find("\rcapture ["), std::string::npos) << drawn.out;
    EXPECT_NE(drawn.out.find("#"), std::string::npos);
    EXPECT_NE(drawn.out.find("dBFS"), std::string::npos);

    ToolResult plain = RunTool({"capture", "--seconds", "1", "-o", "take.wav"}, m_options);
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find("\033"), std::string::npos);
    EXPECT_NE(plain.err.find("packets:"), std::string::npos) << plain.err;

    for (bool onTerminal : {false, true}) {
        ToolResult quiet = RunTool({"capture", "--seconds", "1", "-q", "-o", "take.wav"}, onTerminal ? terminal : m_options);
        EXPECT_EQ(quiet.exitCode, 0);
        EXPECT_EQ(quiet.out + quiet.err, "") << (onTerminal ? "on a terminal" : "on a pipe");
    }

    // -o -: the WAV stream is all that standard output carries.
    ToolResult piped = RunTool({"capture", "--seconds", "1", "-o", "-"}, m_options);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    WriteBytes(m_dir / "piped.wav", piped.out);
    SoundInfo info;
    ASSERT_TRUE(ReadSound(m_dir / "piped.wav", info)) << piped.out.substr(0, 64);
    EXPECT_GE(info.samples.size(), 8000u);
    EXPECT_EQ(piped.out.size(), 44 + info.samples.size() * 2);
}

} // namespace
} // namespace zrtest
