// The progress line in a real terminal: tmux runs the tool in a window of a given width, and
// what the window shows is read back with capture-pane. A line wider than the window would
// wrap, and each redraw would then leave a line behind.
#include <chrono>
#include <sstream>
#include <thread>

#include "ToolPulseFixture.h"

namespace zrtest {
namespace {

class ToolTerminalTest : public ToolServerTest, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override
    {
        if (m_started)
            m_server.RunClient({"tmux", "-S", m_socket, "kill-server"});
    }

    // The window's text, one entry a line, trailing blanks dropped.
    std::vector<std::string> Pane()
    {
        std::string text;
        m_server.RunClient({"tmux", "-S", m_socket, "capture-pane", "-p", "-t", "bench"}, &text);
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    static size_t Count(const std::vector<std::string> &lines, const std::string &prefix)
    {
        size_t n = 0;
        for (const std::string &line : lines)
            n += line.rfind(prefix, 0) == 0;
        return n;
    }

    std::string m_socket = m_dir / "tmux.sock";
    bool m_started = false;
};

TEST_P(ToolTerminalTest, TheProgressLineFitsTheWindowAndStaysOneLine)
{
    const int columns = GetParam();
    // The window stays open after the tool ends, so that its last state can be read.
    std::string command = ToolProcess::ToolPath() + " capture --seconds 3 -o take.wav; echo finished; sleep 60";
    ASSERT_EQ(m_server.RunClient({"tmux", "-S", m_socket, "-f", "/dev/null", "new-session", "-d", "-s", "bench", "-x",
                                  std::to_string(columns), "-y", "20", "-c", m_dir.Path(), command}),
              0);
    m_started = true;
    bool drawn = false, finished = false;
    std::vector<std::string> lines;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        lines = Pane();
        finished = Count(lines, "finished") == 1;
        size_t progress = Count(lines, "capture ");
        drawn |= progress > 0;
        // While it records and after: one progress line, never wider than the window.
        EXPECT_LE(progress, 1u) << columns << " columns:\n" << ::testing::PrintToString(lines);
        for (const std::string &line : lines)
            EXPECT_LT(static_cast<int>(line.size()), columns) << line;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(finished) << ::testing::PrintToString(lines);
    EXPECT_TRUE(drawn) << "no progress line was seen";
    EXPECT_EQ(Count(lines, "capture "), 1u) << ::testing::PrintToString(lines);
    // The bar reached its end, with the meter beside it.
    for (const std::string &line : lines) {
        if (line.rfind("capture ", 0) == 0) {
            EXPECT_NE(line.find("#]"), std::string::npos) << line;
            EXPECT_NE(line.find("dBFS"), std::string::npos) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, ToolTerminalTest, ::testing::Values(60, 80),
                         [](const ::testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "Columns"; });

} // namespace
} // namespace zrtest
