// `zraudio demo` end to end, with a sound server already running and with none reachable, when
// it must bring its own.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testkit/PulseServer.h"
#include "ToolFiles.h"
#include "ToolTest.h"

namespace zrtest {
namespace {

using nlohmann::json;

using ToolDemoTest = ToolTest;

TEST_F(ToolDemoTest, WithTheServerRunningTheReportSaysTheToneWasFoundAndEveryPartWorked)
{
    PulseServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    ToolResult result = RunTool({"demo"}, m_options);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // A report for people: on standard error, which leaves standard output to data.
    EXPECT_NE(result.err.find("sound server:     existing"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("tone found:       yes"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("result:           every part worked"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(ToolDemoTest, WithNoServerReachableItStartsAPrivateOneAndStillFindsTheTone)
{
    // The environment of a machine without sound: the server named does not exist.
    m_options.env["PULSE_SERVER"] = "unix:" + m_dir / "gone";
    ToolResult result = RunTool({"demo", "--json"}, m_options);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    json report = json::parse(result.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << result.out;
    EXPECT_EQ(report.value("ok", false), true);
    EXPECT_EQ(report.value("sound_server", ""), "private (started for the demo)");
    EXPECT_EQ(report.value("tone_found", false), true);
    EXPECT_TRUE(report["tone_level_dbfs"].is_number());
    EXPECT_TRUE(report["latency_ms"].is_number());
    EXPECT_GE(report.value("tone_rounds", 0), 1) << result.out;
    EXPECT_GT(report.value("packets_streamed", 0), 0);
    EXPECT_EQ(report.value("packets_streamed", 0), report.value("packets_expected", -1));
}

} // namespace
} // namespace zrtest
