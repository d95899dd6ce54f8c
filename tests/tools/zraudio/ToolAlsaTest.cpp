// The tool on a machine without a sound server, where the module's devices are ALSA's: alsa-lib's
// file PCM, which ~/.asoundrc of the test's HOME defines, stands for a card (what is played lands
// in a file, what is recorded comes from one). The tool takes ALSA when no server answers, as the
// module does, names ALSA's PCMs with -d, checks them before any work, and lists them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ToolFiles.h"
#include "ToolTest.h"

namespace zrtest {
namespace {

using nlohmann::json;

class ToolAlsaTest : public ToolTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ToolTest::SetUp());
        // The default plays into default.raw; zr_out, a PCM with a hint as a card's have, plays
        // into out.raw; zr_in records what in.raw holds.
        WithoutServer("pcm.!default { type file slave.pcm null file \"" + m_dir / "default.raw" + "\" format raw }\n"
                      "pcm.zr_out { type file slave.pcm null file \"" + m_dir / "out.raw" +
                      "\" format raw hint { show on description \"Test output\" } }\n"
                      "pcm.zr_in { type file slave.pcm null file \"/dev/null\" infile \"" + m_dir / "in.raw" +
                      "\" format raw hint { show on description \"Test input\" } }\n");
    }

    // 16-bit samples of a file the file PCM wrote.
    std::vector<int16_t> Samples(const std::string &name)
    {
        const std::string bytes = ReadBytes(m_dir / name);
        std::vector<int16_t> samples(bytes.size() / 2);
        memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }
};

// Before, with no setting and no server, the tool refused ("no sound server") where the module
// would have played through ALSA. As PCM at the module's format the samples pass unchanged.
TEST_F(ToolAlsaTest, WithNoServerPlayAndCaptureGoThroughAlsaAsTheyAre)
{
    ASSERT_TRUE(WriteToneWav(m_dir / "tone.wav", 8000, 1, 0.6, 1000, 0.5));
    SoundInfo tone;
    ASSERT_TRUE(ReadSound(m_dir / "tone.wav", tone));
    ToolResult played = RunTool({"play", "-c", "pcm", "tone.wav"}, m_options);
    ASSERT_EQ(played.exitCode, 0) << played.err;
    EXPECT_NE(played.err.find("ZRAudio: no sound server answers; sound through ALSA (\"default\")"), std::string::npos)
        << played.err;
    EXPECT_EQ(Samples("default.raw"), tone.samples);

    ToolResult named = RunTool({"play", "-c", "pcm", "-d", "zr_out", "tone.wav"}, m_options);
    ASSERT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(Samples("out.raw"), tone.samples);

    // The ramp 1, 2, ... 20000, 1, 2, ... recorded as it is. The file PCM records as fast as it
    // is asked, and what it records while no buffer is queued is dropped, as a card drops it:
    // which stretches of the file land in the recording depends on the machine's speed, and
    // once the file is read to its end the PCM gives frames it did not write. The first buffer
    // holds a packet or more of the ramp, consecutive.
    std::string ramp;
    for (int i = 0; i < 60 * 8000; ++i) {
        const int16_t sample = static_cast<int16_t>(i % 20000 + 1);
        ramp.append(reinterpret_cast<const char *>(&sample), 2);
    }
    WriteBytes(m_dir / "in.raw", ramp);
    ToolResult recorded = RunTool({"capture", "-c", "pcm", "-s", "1", "-d", "zr_in", "-o", "take.wav"}, m_options);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    SoundInfo take;
    ASSERT_TRUE(ReadSound(m_dir / "take.wav", take));
    ASSERT_GE(take.samples.size(), 8000u);
    ASSERT_GT(take.samples[0], 0);
    for (size_t i = 1; i < 240; ++i)
        ASSERT_EQ(take.samples[i], take.samples[i - 1] % 20000 + 1) << "sample " << i;
}

// Under ALSA a name that does not open fails before any work, as an unknown sink does: before,
// play went on, the module could open nothing, and the tool said it had played.
TEST_F(ToolAlsaTest, APcmThatDoesNotOpenFailsAtOnceSayingWhatToDo)
{
    ASSERT_TRUE(WriteToneWav(m_dir / "tone.wav", 8000, 1, 0.3, 1000, 0.5));
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string message;
    };
    const std::string devices = "`zraudio devices` lists them";
    const Case cases[] = {
        {{"play", "-d", "nosuch", "tone.wav"}, {}, "ALSA's playback device \"nosuch\" does not open ("},
        {{"play", "-d", "nosuch", "tone.wav"}, {{"ZRAUDIO_WAVE_BACKEND", "alsa"}}, devices},
        {{"capture", "-d", "nosuch", "-o", "take.wav"}, {}, "ALSA's capture device \"nosuch\" does not open ("},
        {{"loopback", "--source", "nosuch"}, {}, "ALSA's capture device \"nosuch\" does not open"},
        {{"capture", "-o", "take.wav"}, {{"ZRAUDIO_ALSA_CAPTURE", "nosuch"}},
         "ZRAUDIO_ALSA_CAPTURE=nosuch names no ALSA capture device that opens ("},
        // Neither answers: no server, and the playback PCM that ALSA would take does not open.
        {{"play", "tone.wav"}, {{"ZRAUDIO_ALSA_PLAYBACK", "nosuch"}},
         "no sound server answers (Connection refused): start one"},
        {{"play", "tone.wav"}, {{"ZRAUDIO_ALSA_PLAYBACK", "nosuch"}},
         "; nor does ALSA's playback device \"nosuch\" open (No such file or directory)"},
    };
    for (const Case &c : cases) {
        ToolOptions options = m_options;
        for (const auto &[name, value] : c.env)
            options.env[name] = value;
        ToolResult result = RunTool(c.args, options);
        EXPECT_EQ(result.exitCode, 1) << ::testing::PrintToString(c.args) << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("ALSA lib"), std::string::npos) << "alsa-lib's own message: " << result.err;
    }
    SoundInfo none;
    EXPECT_FALSE(ReadSound(m_dir / "take.wav", none)) << "a failed capture made its file";
}

// The words the completion offers on a Tab after `words`, with the test's environment.
std::set<std::string> Complete(const ToolOptions &base, const std::vector<std::string> &words)
{
    ToolOptions options = base;
    options.wrapper = CompletionCommand(options.cwd);
    options.wrapper[0] = "/bin/bash"; // a wrapper is run by its path
    ToolResult result = RunTool(words, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return OfferedWords(result.out);
}

TEST_F(ToolAlsaTest, DevicesListsTheConfigurationsPcmsAndTheCompletionOffersThem)
{
    ASSERT_NE(getenv("ZR_SOURCE_DIR"), nullptr) << "run through ctest";
    ToolResult result = RunTool({"devices", "--json"}, m_options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const json list = json::parse(result.out, nullptr, false);
    ASSERT_TRUE(list.is_object()) << result.out;
    EXPECT_EQ(list.value("server", "").rfind("ALSA library ", 0), 0u) << list;
    EXPECT_EQ(list.value("default_sink", ""), "default");
    EXPECT_EQ(list.value("default_source", ""), "default");
    const auto names = [&](const char *key) {
        std::vector<std::string> out;
        for (const json &entry : list[key])
            out.push_back(entry.value("name", ""));
        return out;
    };
    const std::vector<std::string> sinks = names("sinks"), sources = names("sources");
    ASSERT_FALSE(sinks.empty());
    EXPECT_EQ(sinks.front(), "default");
    EXPECT_EQ(list["sinks"][0].value("default", false), true) << list["sinks"][0];
    EXPECT_TRUE(list["sinks"][0]["rate_hz"].is_null()) << "a PCM has no rate of its own";
    // A definition's hint that names no direction (only a card's do) lists it for both.
    for (const std::vector<std::string> *names : {&sinks, &sources}) {
        EXPECT_EQ(std::count(names->begin(), names->end(), "zr_out"), 1) << result.out;
        EXPECT_EQ(std::count(names->begin(), names->end(), "zr_in"), 1) << result.out;
        EXPECT_EQ(std::count(names->begin(), names->end(), "default"), 1) << result.out;
    }

    ToolResult text = RunTool({"devices"}, m_options);
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out.rfind("sink    default ", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("\nsink    zr_out "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Test output\n"), std::string::npos) << text.out;

    const std::set<std::string> ours = {"zr_in", "zr_out"};
    EXPECT_EQ(Complete(m_options, {"play", "-d", "zr_"}), ours);
    EXPECT_EQ(Complete(m_options, {"capture", "-d", "zr_"}), ours);
    EXPECT_EQ(Complete(m_options, {"loopback", "--source", "zr_"}), ours);
}

} // namespace
} // namespace zrtest
