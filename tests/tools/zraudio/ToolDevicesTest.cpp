// What the tool says of the sound server's devices, against a private server.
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

} // namespace
} // namespace zrtest
