// What the tool answers to --help and to bad usage, without any sound server: the server is
// pointed at a socket that does not exist, and ALSA's default at a card that does not exist
// (the tool would take ALSA where no server answers), so nothing here may need either.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "ToolFiles.h"
#include "ToolTest.h"

namespace zrtest {
namespace {

class ToolUsageTest : public ToolTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ToolTest::SetUp());
        WithoutServer("pcm.!default { type hw card 99 }\n");
        ASSERT_TRUE(WriteToneWav(m_dir / "tone.wav", 8000, 1, 0.5, 1000, 0.5));
        WriteBytes(m_dir / "notes.txt", "not a sound at all\n");
        WriteBytes(m_dir / "notes.wav", "RIFF but not really a WAV file\n");
        WriteBytes(m_dir / "bytes.raw", std::string(960, '\x55'));
        WriteBytes(m_dir / "call.al", std::string(960, '\x55'));
        WriteBytes(m_dir / "song.mp3", std::string(1000, '\0'));
    }
};

TEST_F(ToolUsageTest, HelpOfTheToolAndOfEveryCommandExitsZeroAndShowsItsUsage)
{
    ToolResult top = RunTool({"--help"}, m_options);
    EXPECT_EQ(top.exitCode, 0);
    EXPECT_NE(top.out.find("commands:"), std::string::npos) << top.out;
    for (const char *command : {"capture", "play", "stream", "loopback", "demo", "devices"}) {
        EXPECT_NE(top.out.find(std::string("\n  ") + command + " "), std::string::npos) << top.out;
        ToolResult help = RunTool({command, "--help"}, m_options);
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_EQ(help.out.rfind(std::string("usage: zraudio ") + command, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("Exit codes"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("\nexamples:\n  zraudio "), std::string::npos) << help.out;
        EXPECT_TRUE(help.err.empty()) << help.err;
    }
}

TEST_F(ToolUsageTest, VersionComesFromTheProjectOnStandardOutput)
{
    // The first entry spells out its type because the loop cannot deduce one from bare braces; the
    // others follow it.
    for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"-V"}, {"capture", "-V"}}) {
        ToolResult result = RunTool(args, m_options);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out.rfind("zraudio ", 0), 0u) << result.out;
        // The prefix "zraudio " is 8 characters and a line end makes 9, so more than 9 means that
        // some version text stands between them.
        EXPECT_GT(result.out.size(), 9u);
        EXPECT_EQ(result.err, "");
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
        // Unknown codecs, and raw bytes whose codec nothing says.
        {{"capture", "--codec", "g729"}, 2, "unknown codec \"g729\": use pcma|pcmu|pcm"},
        {{"loopback", "-c", "g726"}, 2, "unknown codec \"g726\": use pcma|pcmu|pcm"},
        {{"play", "tone.wav", "--codec=opus"}, 2, "unknown codec \"opus\": use pcma|pcmu|pcm|g726"},
        {{"play", "bytes.raw"}, 2, "bytes.raw does not say which codec: give --codec pcma|pcmu|pcm|g726"},
        {{"play", "--raw", "-"}, 2, "raw bytes on standard input do not say which codec"},
        {{"capture", "-o", "take.g726"}, 2, "take.g726 names the codec g726, which capture does not record"},
        {{"capture", "-o", "take.ul", "-c", "pcma"}, 2, "take.ul names the codec pcmu, but --codec says pcma"},
        // Bad numbers.
        {{"play", "tone.wav", "--volume", "101"}, 2, "--volume must be a whole number from 0 to 100, not \"101\""},
        {{"play", "tone.wav", "--volume", "-1"}, 2, "--volume must be a whole number from 0 to 100"},
        {{"loopback", "--volume", "loud"}, 2, "--volume must be a whole number from 0 to 100, not \"loud\""},
        {{"capture", "--seconds", "0"}, 2, "--seconds must be a whole number from 1"},
        {{"capture", "-s", "2.5"}, 2, "--seconds must be a whole number from 1 to 86400, not \"2.5\""},
        {{"capture", "-s", "99999999999999999999"}, 2, "--seconds must be a whole number"},
        {{"capture", "--seconds"}, 2, "--seconds needs a value"},
        {{"capture", "-qs"}, 2, "-s needs a value"}, // bundled: -q, then -s without its value
        // Options and words.
        {{"capture", "--bogus"}, 2, "unknown option --bogus (see --help)"},
        {{"capture", "-x"}, 2, "unknown option -x (see --help)"},
        {{"capture", "--quiet=yes"}, 2, "--quiet takes no value"},
        {{"capture", "-o", "take.mp3"}, 2, "-o takes FILE.wav, - (standard output), --raw or a raw name"},
        {{"capture", "-o", "-", "--json"}, 2, "-o - and --json would both write to standard output"},
        {{"stream", "song.mp3", "-o", "-", "--json"}, 2, "-o - and --json would both write to standard output"},
        {{"capture", "--keep-codec", "-o", "take.raw"}, 2, "--keep-codec applies to a WAV output"},
        // A recording kept nowhere is refused, after what else is wrong.
        {{"capture", "-s", "1"}, 2, "capture keeps what it records in a file: give -o FILE.wav"},
        {{"capture", "-k"}, 2, "capture keeps what it records in a file"},
        // Raw PCM's layout: for raw PCM alone, in the formats and ranges the help names.
        {{"play", "tone.wav", "--rate", "44100"}, 2, "--rate, --channels and --format describe raw PCM: give --raw"},
        {{"play", "call.al", "--rate", "16000"}, 2, "call.al holds pcma bytes, which are 8 kHz mono"},
        {{"play", "bytes.raw", "--format", "s12"}, 2, "unknown format \"s12\": use s8|u8|s16le|s16be|s24le|s32le|f32le"},
        {{"play", "bytes.raw", "--channels", "0"}, 2, "--channels must be a whole number from 1 to 32"},
        {{"play", "bytes.raw", "--rate", "10"}, 2, "--rate must be a whole number from 1000 to 384000"},
        {{"devices", "sinks"}, 2, "devices takes no arguments"},
        // A WAV name by the file player's rule, which takes ".wav" alone too.
        {{"capture", "--raw", "-o", ".wav"}, 2, "--raw writes no header: name the file other than .wav"},
        {{"play"}, 2, "play takes one FILE"},
        {{"stream"}, 2, "stream takes one FILE.mp3 or FILE.wav"},
        // The output is the input, however it is spelled.
        {{"stream", "song.mp3", "-o", "song.mp3"}, 2, "the output song.mp3 is the input file"},
        {{"stream", "song.mp3", "-o", "./song.mp3"}, 2, "the output ./song.mp3 is the input file"},
        // Files that are missing, unreadable as sound, or cannot be written.
        {{"play", "missing.wav"}, 1, "cannot open missing.wav: No such file or directory"},
        {{"play", "--", "-missing.wav"}, 1, "cannot open -missing.wav"}, // "--" ends the options
        {{"stream", "missing.mp3"}, 1, "cannot open missing.mp3"},
        {{"play", "notes.txt"}, 1, "notes.txt: not a readable audio file"},
        {{"play", "notes.wav"}, 1, "raw codec bytes need a name ending in .al .alaw .ul .ulaw .mu .g726 .pcm .s16"},
        {{"stream", "notes.txt"}, 1, "notes.txt is not an MP3 file"},
        {{"stream", "song.mp3"}, 1, "song.mp3 is not an MP3 file"},
        {{"stream", "notes.wav"}, 1, "notes.wav: not a readable audio file"},
        {{"stream", "tone.wav", "-o", "/nonexistent/out.mp3"}, 1, "cannot write /nonexistent/out.mp3: No such file"},
        {{"stream", "tone.wav", "--module", "/nonexistent/libZRAudio.so"}, 1, "set ZRAUDIO_MODULE or --module"},
        // No server: every command that needs one says so before any work.
        {{"play", "tone.wav"}, 1, "no sound server answers"},
        {{"capture", "-s", "1", "-o", "take.wav"}, 1, "no sound server answers"},
        {{"loopback", "-s", "1"}, 1, "no sound server answers"},
        {{"devices"}, 1, "no sound server answers"},
        // Raw PCM with its layout needs no --codec: it is encoded as a sound file is.
        {{"play", "bytes.raw", "--rate", "44100", "--channels", "2"}, 1, "no sound server answers"},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &arg : c.args)
            line += " " + arg;
        ToolResult result = RunTool(c.args, m_options);
        EXPECT_EQ(result.exitCode, c.exitCode) << "zraudio" << line << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << "zraudio" << line << " said:\n" << result.err;
        if (line.find("--json") == std::string::npos) {
            EXPECT_TRUE(result.out.empty()) << "zraudio" << line << " printed:\n" << result.out;
        }
        if (c.args.empty() || c.args[0] == "record")
            continue;
        // The same with --json: the object on standard output says it, with the message.
        std::vector<std::string> withJson = c.args;
        withJson.insert(withJson.begin() + 1, "--json");
        ToolResult json = RunTool(withJson, m_options);
        EXPECT_EQ(json.exitCode, c.exitCode) << "zraudio" << line << " --json";
        nlohmann::json object = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_TRUE(object.is_object()) << "zraudio" << line << " --json printed:\n" << json.out;
        EXPECT_EQ(object.value("ok", true), false) << json.out;
        EXPECT_NE(object.value("error", "").find(c.message), std::string::npos) << json.out;
    }
    EXPECT_FALSE(std::ifstream(m_dir / "take.wav").good()) << "a failed capture made its file";
}

TEST_F(ToolUsageTest, TheSimulatedDevicesListNoneUnderTheKeysOfAServersList)
{
    m_options.env["ZRAUDIO_WAVE_BACKEND"] = "virtual";
    ToolResult result = RunTool({"devices", "--json"}, m_options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    nlohmann::json object = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(object.is_object()) << result.out;
    EXPECT_EQ(object.value("ok", false), true);
    for (const char *key : {"server", "default_sink", "default_source"})
        EXPECT_TRUE(object[key].is_null()) << key << ": " << result.out;
    EXPECT_EQ(object["sinks"], nlohmann::json::array());
    EXPECT_EQ(object["sources"], nlohmann::json::array());
}

// Before, a conversion that found the temporary folder full was blamed on the input file. A
// file system of 8 KB of its own, mounted in a namespace of the tool's own (no privilege
// needed where user namespaces are allowed), is where its temporary folder goes.
TEST_F(ToolUsageTest, AConversionThatFindsTheTemporaryFolderFullSaysSo)
{
    const std::string full = m_dir / "full";
    std::filesystem::create_directory(full);
    ASSERT_TRUE(WriteToneWav(m_dir / "long.wav", 8000, 1, 10, 1000, 0.5)); // 40 KB of MP3
    ToolOptions options = m_options;
    options.env["TMPDIR"] = full;
    options.wrapper = {"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                       "mount -t tmpfs -o size=8k tmpfs \"$0\" || exit 77; exec \"$@\"", full};
    ToolResult result = RunTool({"stream", "long.wav", "-o", "long.mp3"}, options);
    if (result.exitCode == 77 || result.exitCode == 127)
        GTEST_SKIP() << "no file system of its own can be mounted here:\n" << result.err;
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("long.wav could not be converted to MP3: no space left in the temporary folder"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("set TMPDIR to a folder with room"), std::string::npos) << result.err;
}

} // namespace
} // namespace zrtest
