// The fixture of the tool's tests against a real sound server: a private PulseAudio server
// per test whose null sink's monitor is the default source, so what the tool plays it can also
// record, and a folder of its own as the tool's working folder.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/PulseServer.h"
#include "ToolFiles.h"
#include "ToolProcess.h"

namespace zrtest {

using nlohmann::json;

class ToolServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(ToolProcess::ToolPath().empty()) << "ZR_BIN_DIR is not set: run through ctest";
        ASSERT_FALSE(m_dir.Path().empty());
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        m_options.cwd = m_dir.Path();
    }

    // Runs the tool with --json and gives the object it printed; a test fails at once when
    // the tool failed or printed anything that does not parse.
    json RunJson(std::vector<std::string> args)
    {
        args.push_back("--json");
        ToolResult result = RunTool(args, m_options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        json object = json::parse(result.out, nullptr, false);
        EXPECT_TRUE(object.is_object()) << "not one JSON object:\n" << result.out;
        if (!object.is_object())
            return json::object();
        EXPECT_EQ(object.value("ok", false), true) << result.out;
        return object;
    }

    TempDir m_dir;
    PulseServer m_server;
    ToolOptions m_options;
};

} // namespace zrtest
