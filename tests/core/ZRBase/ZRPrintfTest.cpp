/*
 * Checks that a ZRPrintf call formats its arguments and hands the sink one whole line, whatever
 * its length and however many threads print, and that without a sink the text goes to standard
 * error. The fixture passes its line collection as the sink's context, so the tests compare
 * complete strings.
 */
#include "ZRBase/ZRPrintf.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Collects the lines a sink receives. ZRPrintf calls its sink one line at a time, so the
// vector needs no lock of its own.
struct Lines {
    std::vector<std::string> text;
};

void Collect(const char *text, void *context) { static_cast<Lines *>(context)->text.push_back(text); }

// Installs the collecting sink for one test and puts the default back afterwards.
class ZRPrintfSink : public testing::Test {
protected:
    void SetUp() override { ZRSetPrintSink(Collect, &m_lines); }
    void TearDown() override { ZRSetPrintSink(nullptr, nullptr); }
    Lines m_lines;
};

} // namespace

TEST_F(ZRPrintfSink, EachCallReachesTheSinkAsOneFormattedLine)
{
    ZRPrintf("%s====>(Func = %s, line = %d)\n", "src/a.cpp", "Run", 42);
    ZRPrintf("plain\n");
    EXPECT_EQ(m_lines.text, (std::vector<std::string>{"src/a.cpp====>(Func = Run, line = 42)\n", "plain\n"}));
}

TEST_F(ZRPrintfSink, LongLinesArriveWhole)
{
    // The brackets and newline add three characters, giving lines of 4098, 4099 and 100003. A
    // formatter limited to a fixed 4096-byte buffer would lose the end.
    for (size_t n : {size_t(4095), size_t(4096), size_t(100000)}) {
        const std::string body(n, 'x');
        ZRPrintf("<%s>\n", body.c_str());
        ASSERT_FALSE(m_lines.text.empty());
        EXPECT_EQ(m_lines.text.back(), "<" + body + ">\n") << n;
    }
}

TEST_F(ZRPrintfSink, LinesFromSeveralThreadsNeverMix)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string body(200, char('a' + t));
            for (int i = 0; i < kEach; ++i)
                ZRPrintf("%d:%s\n", t, body.c_str());
        });
    }
    for (auto &thread : threads)
        thread.join();
    ASSERT_EQ(m_lines.text.size(), size_t(kThreads * kEach));
    for (const std::string &line : m_lines.text) {
        // The leading digit determines the rest of the line: '2' demands 200 times 'c'. One
        // foreign character fails the comparison. Reading a single digit works because kThreads is
        // below 10.
        const int t = line[0] - '0';
        ASSERT_EQ(line, std::to_string(t) + ":" + std::string(200, char('a' + t)) + "\n");
    }
}

namespace {
void PrintAgain(const char *text, void *context)
{
    Collect(text, context);
    // Printing from here calls this sink again before the outer call has returned, so ZRPrintf
    // must tolerate re-entry. The test on the text ends the recursion, as "inner\n" does not
    // match.
    if (std::string(text) == "outer\n")
        ZRPrintf("inner\n");
}
} // namespace

TEST_F(ZRPrintfSink, ASinkMayPrintItself)
{
    ZRSetPrintSink(PrintAgain, &m_lines);
    ZRPrintf("outer\n");
    EXPECT_EQ(m_lines.text, (std::vector<std::string>{"outer\n", "inner\n"}));
}

TEST(ZRPrintf, TheDefaultSinkWritesToStandardError)
{
    ZRSetPrintSink(nullptr, nullptr);
    testing::internal::CaptureStderr();
    ZRPrintf("%s====>(Func = %s, line = %d)\n", "f.cpp", "G", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "f.cpp====>(Func = G, line = 7)\n");
}
