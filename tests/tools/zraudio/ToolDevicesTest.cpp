// What the tool says of the sound server's devices, against a private server: `zraudio devices`
// and the shell completion, which offers the devices' names, each command's codecs and files
// where files go.
#include <stdlib.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ToolPulseFixture.h"

namespace zrtest {
namespace {

using ToolDevicesTest = ToolServerTest;

// The entry of `list` named `name`, or null.
json Named(const json &list, const std::string &name)
{
    for (const json &entry : list) {
        if (entry.value("name", "") == name)
            return entry;
    }
    return nullptr;
}

TEST_F(ToolDevicesTest, DevicesListsTheServersNullSinkAndItsMonitorInTextAndJson)
{
    json list = RunJson({"devices"});
    const json sink = Named(list["sinks"], m_server.SinkName());
    ASSERT_TRUE(sink.is_object()) << list.dump(2);
    EXPECT_EQ(sink.value("default", false), true) << sink;
    EXPECT_GT(sink.value("rate_hz", 0), 0) << sink;
    EXPECT_GT(sink.value("channels", 0), 0) << sink;
    EXPECT_FALSE(sink.value("sample_format", "").empty()) << sink;
    EXPECT_TRUE(sink["description"].is_string()) << sink;
    const json monitor = Named(list["sources"], m_server.MonitorName());
    ASSERT_TRUE(monitor.is_object()) << list.dump(2);
    EXPECT_EQ(monitor.value("monitor_of", ""), m_server.SinkName()) << monitor;
    EXPECT_EQ(list.value("default_sink", ""), m_server.SinkName());
    EXPECT_EQ(list.value("default_source", ""), m_server.MonitorName());
    EXPECT_FALSE(list.value("server", "").empty()) << list;

    // As text, on standard output: the kind and the name first, the defaults marked.
    ToolResult text = RunTool({"devices"}, m_options);
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.err, "");
    auto listedAsDefault = [&](const std::string &kind, const std::string &name) {
        std::istringstream lines(text.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string lineKind, lineName;
            words >> lineKind >> lineName;
            if (lineKind == kind && lineName == name)
                return line.size() > 10 && line.compare(line.size() - 10, 10, " (default)") == 0;
        }
        return false;
    };
    EXPECT_TRUE(listedAsDefault("sink", m_server.SinkName())) << text.out;
    EXPECT_TRUE(listedAsDefault("source", m_server.MonitorName())) << text.out;
}

// The completion as bash runs it on a Tab after `words` (the last one the word being completed):
// the words it offers, sorted.
std::set<std::string> Complete(const PulseServer &server, const std::string &folder, const std::vector<std::string> &words)
{
    std::string line = ToolProcess::ToolPath();
    for (const std::string &word : words)
        line += " " + word;
    std::vector<std::string> args = CompletionCommand(folder);
    args.push_back(ToolProcess::ToolPath());
    args.insert(args.end(), words.begin(), words.end());
    std::string out;
    EXPECT_EQ(server.RunClient(args, &out), 0) << line;
    return OfferedWords(out);
}

TEST_F(ToolDevicesTest, CompletionOffersEachCommandsOwnValuesFilesWhereFilesGoAndTheServersDevices)
{
    ASSERT_NE(getenv("ZR_SOURCE_DIR"), nullptr) << "run through ctest";
    WriteBytes(m_dir / "take.wav", "");
    using Words = std::set<std::string>;
    const Words none;
    const Words file = {"take.wav"};
    struct Case {
        std::vector<std::string> words;
        Words offered;
    };
    const Case exact[] = {
        {{"capture", "-c", ""}, {"pcma", "pcmu", "pcm"}},
        {{"loopback", "--codec", ""}, {"pcma", "pcmu", "pcm"}},
        {{"play", "-c", ""}, {"pcma", "pcmu", "pcm", "g726"}},
        {{"play", "--format", "s1"}, {"s16le", "s16be"}},
        {{"capture", "-o", ""}, file},
        {{"play", ""}, file},
        {{"stream", "-o", "ta"}, file},
        // No file where none goes, nothing for a number.
        {{"capture", ""}, none},
        {{"loopback", ""}, none},
        {{"play", "--volume", ""}, none},
        {{"capture", "-s", ""}, none},
        {{"play", "--ra"}, {"--raw", "--rate"}},
    };
    for (const Case &c : exact)
        EXPECT_EQ(Complete(m_server, m_dir.Path(), c.words), c.offered) << ::testing::PrintToString(c.words);

    // The server's devices: sinks where a sink goes, sources where a source goes. The server
    // may have devices of its own beside ours (PipeWire's).
    const std::string sink = m_server.SinkName(), monitor = m_server.MonitorName();
    const Case devices[] = {
        {{"play", "-d", ""}, {sink}},
        {{"loopback", "--device", ""}, {sink}},
        {{"capture", "-d", ""}, {monitor}},
        {{"loopback", "--source", ""}, {monitor}},
    };
    for (const Case &c : devices) {
        Words offered = Complete(m_server, m_dir.Path(), c.words);
        const std::string &wanted = *c.offered.begin();
        EXPECT_EQ(offered.count(wanted), 1u) << ::testing::PrintToString(c.words) << ": " << ::testing::PrintToString(offered);
        EXPECT_EQ(offered.count(wanted == sink ? monitor : sink), 0u) << ::testing::PrintToString(offered);
    }

    // Every command's options, and nothing of their help's text that merely starts with a dash.
    for (const char *command : {"capture", "play", "stream", "loopback", "demo", "devices"}) {
        Words offered = Complete(m_server, m_dir.Path(), {command, "-"});
        EXPECT_EQ(offered.count("--json"), 1u) << command;
        for (const std::string &word : offered)
            EXPECT_TRUE(word.find_first_not_of("-abcdefghijklmnopqrstuvwxyzAV") == std::string::npos) << command << ": "
                                                                                                       << word;
    }
    EXPECT_EQ(Complete(m_server, m_dir.Path(), {""}).count("devices"), 1u);
}

} // namespace
} // namespace zrtest
