// The fixture of the tool's tests against a real sound server: a private PulseAudio server
// per test whose null sink's monitor is the default source, so what the tool plays it can also
// record, and a folder of its own as the tool's working folder.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "testkit/PulseServer.h"
#include "testkit/WaitUntil.h"
#include "ToolFiles.h"
#include "ToolTest.h"

namespace zrtest {

using nlohmann::json;

class ToolServerTest : public ToolTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ToolTest::SetUp());
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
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

    // Waits until the sound file at `path` reads and `enough` holds of it; false after a
    // generous limit, with what was read last in `info`. The file is read whole each time, so
    // not too often, and a loaded server may take its time.
    template <typename Enough>
    static bool WaitForSound(const std::string &path, SoundInfo &info, Enough enough)
    {
        return WaitUntil(
            [&] {
                info = {};
                return ReadSound(path, info) && enough(info);
            },
            std::chrono::milliseconds(50), std::chrono::seconds(30));
    }

    PulseServer m_server;
};

} // namespace zrtest
