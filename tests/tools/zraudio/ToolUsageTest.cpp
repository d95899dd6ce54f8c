// What the tool answers to --help and to bad usage, without any sound server: the server is
// pointed at a socket that does not exist, so nothing here may need one.
#include <gtest/gtest.h>

#include "ToolFiles.h"
#include "ToolProcess.h"

namespace zrtest {
namespace {

class ToolUsageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(ToolProcess::ToolPath().empty()) << "ZR_BIN_DIR is not set: run through ctest";
        ASSERT_FALSE(m_dir.Path().empty());
        m_options.cwd = m_dir.Path();
        m_options.env["PULSE_SERVER"] = "unix:" + m_dir / "no-server";
        ASSERT_TRUE(WriteToneWav(m_dir / "tone.wav", 8000, 1, 0.5, 1000, 0.5));
        WriteBytes(m_dir / "notes.txt", "not a sound at all\n");
        WriteBytes(m_dir / "notes.wav", "RIFF but not really a WAV file\n");
    }

    TempDir m_dir;
    ToolOptions m_options;
};

TEST_F(ToolUsageTest, HelpOfTheToolAndOfEveryCommandExitsZeroAndShowsItsUsage)
{
    ToolResult top = RunTool({"--help"}, m_options);
    EXPECT_EQ(top.exitCode, 0);
    EXPECT_NE(top.out.find("commands:"), std::string::npos) << top.out;
    for (const char *command : {"capture", "play", "stream", "loopback", "demo"}) {
        ToolResult help = RunTool({command, "--help"}, m_options);
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_EQ(help.out.rfind(std::string("usage: zraudio ") + command, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("Exit codes"), std::string::npos) << help.out;
        EXPECT_TRUE(help.err.empty()) << help.err;
    }
}

TEST_F(ToolUsageTest, BadUsageExitsTwoAndFailuresOneWithAMessageThatSaysWhatToDo)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {{}, 2, "usage: zraudio COMMAND"},
        {{"record"}, 2, "unknown command \"record\""},
        {{"capture", "--codec", "g729"}, 2, "unknown codec \"g729\": use pcma|pcmu|pcm"},
        {{"loopback", "--codec", "g726"}, 2, "unknown codec \"g726\": use pcma|pcmu|pcm"},
        {{"play", "tone.wav", "--codec", "opus"}, 2, "unknown codec \"opus\": use pcma|pcmu|pcm|g726"},
        {{"play", "tone.wav", "--volume", "101"}, 2, "--volume must be a whole number from 0 to 100, not \"101\""},
        {{"play", "tone.wav", "--volume", "-1"}, 2, "--volume must be a whole number from 0 to 100"},
        {{"capture", "--seconds", "0"}, 2, "--seconds must be a whole number from 1"},
        {{"capture", "--seconds"}, 2, "--seconds needs a value"},
        {{"capture", "--bogus"}, 2, "unknown option --bogus (see --help)"},
        {{"capture", "-o", "take.mp3"}, 2, "-o takes a FILE.wav or FILE.raw"},
        {{"play"}, 2, "play takes one FILE"},
        {{"stream"}, 2, "stream takes one FILE.mp3 or FILE.wav"},
        {{"play", "missing.wav"}, 1, "cannot open missing.wav: No such file or directory"},
        {{"stream", "missing.mp3"}, 1, "cannot open missing.mp3"},
        {{"play", "notes.txt"}, 1, "notes.txt: not a readable audio file"},
        {{"play", "notes.wav"}, 1, "raw codec bytes need a name ending in .raw"},
        {{"stream", "notes.txt"}, 1, "notes.txt is not an MP3 file"},
        {{"stream", "notes.wav"}, 1, "notes.wav: not a readable audio file"},
        {{"stream", "tone.wav", "--module", "/nonexistent/libZRAudio.so"}, 1, "set ZRAUDIO_MODULE or --module"},
        {{"play", "tone.wav"}, 1, "no sound server answers"},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &arg : c.args)
            line += " " + arg;
        ToolResult result = RunTool(c.args, m_options);
        EXPECT_EQ(result.exitCode, c.exitCode) << "zraudio" << line << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << "zraudio" << line << " said:\n" << result.err;
        EXPECT_TRUE(result.out.empty()) << "zraudio" << line << " printed:\n" << result.out;
    }
}

} // namespace
} // namespace zrtest
