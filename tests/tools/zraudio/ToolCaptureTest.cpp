// The capture command against a real sound server: the files it writes and what it shows on a
// terminal, on a pipe and when asked to be quiet.
#include <sndfile.h>

#include "ToolPulseFixture.h"

namespace zrtest {
namespace {

class ToolCaptureTest : public ToolServerTest {};

TEST_F(ToolCaptureTest, CaptureWritesWavFilesOfTheModuleFormatAndRawFilesOfWholePackets)
{
    struct Case {
        std::string codec, file;
        bool keepCodec;
        int wavSubtype; // 0 for a raw file
        size_t bytesPerSecond;
    };
    const Case cases[] = {
        {"pcma", "take.wav", false, SF_FORMAT_PCM_16, 0},
        {"pcmu", "take.wav", true, SF_FORMAT_ULAW, 0},
        {"pcma", "take.wav", true, SF_FORMAT_ALAW, 0},
        {"pcmu", "take.raw", false, 0, 8000},
        {"pcm", "take.raw", false, 0, 16000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codec + " to " + c.file + (c.keepCodec ? " --keep-codec" : ""));
        std::vector<std::string> args = {"capture", "--codec", c.codec, "--seconds", "1", "-o", c.file};
        if (c.keepCodec)
            args.push_back("--keep-codec");
        json result = RunJson(args);
        int64_t packets = result.value("packets", 0);
        EXPECT_GT(packets, 0);
        EXPECT_EQ(result.value("codec", ""), c.codec);
        EXPECT_EQ(result.value("output", ""), c.file);
        // Packets are 480 bytes; the capture ends once they hold the second asked for.
        if (c.wavSubtype == 0) {
            std::string bytes = ReadBytes(m_dir / c.file);
            EXPECT_EQ(bytes.size(), static_cast<size_t>(packets) * 480);
            EXPECT_GE(bytes.size(), c.bytesPerSecond);
            continue;
        }
        SoundInfo info;
        ASSERT_TRUE(ReadSound(m_dir / c.file, info));
        EXPECT_EQ(info.rate, 8000);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | c.wavSubtype);
        EXPECT_EQ(info.samples.size(), static_cast<size_t>(packets) * 480);
        EXPECT_DOUBLE_EQ(result.value("seconds", 0.0), static_cast<double>(packets) * 480 / 8000);
    }
}

TEST_F(ToolCaptureTest, OnATerminalProgressIsABarWithALevelMeterAndElsewherePlainLinesOrNothing)
{
    ToolOptions terminal = m_options;
    terminal.terminal = true;
    ToolResult drawn = RunTool({"capture", "--seconds", "1"}, terminal);
    EXPECT_EQ(drawn.exitCode, 0) << drawn.out;
    // Redrawn in place: carriage returns, a bar of # and a meter in dBFS.
    EXPECT_NE(drawn.out.find("\rcapture   ["), std::string::npos) << drawn.out;
    EXPECT_NE(drawn.out.find("#"), std::string::npos);
    EXPECT_NE(drawn.out.find("level ["), std::string::npos);

    ToolResult plain = RunTool({"capture", "--seconds", "1"}, m_options);
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out.find('\r'), std::string::npos);
    EXPECT_EQ(plain.out.find("\033"), std::string::npos);
    EXPECT_NE(plain.out.find("capture: 0 of 1.0 s, level"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("packets:"), std::string::npos) << plain.out;

    for (bool onTerminal : {false, true}) {
        ToolResult quiet = RunTool({"capture", "--seconds", "1", "--quiet"}, onTerminal ? terminal : m_options);
        EXPECT_EQ(quiet.exitCode, 0);
        EXPECT_EQ(quiet.out, "") << (onTerminal ? "on a terminal" : "on a pipe");
    }
}

} // namespace
} // namespace zrtest
