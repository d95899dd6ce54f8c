// Failures return an error and leave the destination's directory as it was; success replaces
// the destination entry in one step, whatever it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "Mp3Frames.h"
#include "testkit/TempDir.h"
#include "testkit/TestAudio.h"
#include "ZRBase/ZRCodec.h"
#include "ZRBase/ZRTypes.h"

namespace {

// Conversions run on real files in a temporary directory and are judged by the return code and by
// what the directory holds afterwards. The fixture writes one good WAV before each of its tests; a
// test then changes one condition, such as the input, an argument, the destination or a process
// limit. Where a conversion succeeds, the result is examined too, by walking its MP3 frames or
// reading its permissions. The umask, file size limit and signal handler belong to the whole
// process, so the tests that change them restore them before judging the result.
void WriteText(const std::string &strPath, const std::string &strText)
{
    std::ofstream(strPath, std::ios::binary) << strText;
}

std::string ReadText(const std::string &strPath)
{
    const std::vector<uint8_t> vecBytes = ReadFile(strPath);
    return std::string(vecBytes.begin(), vecBytes.end());
}

// One second of 16-bit mono at 8000 Hz, small but still several times larger as an MP3 than the
// limit set in the write failure test.
const ZRWavLayout kSpeech8k{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, {0}, 1.0, {}};

class Wav2Mp3Files : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its input.
    void SetUp() override { ASSERT_TRUE(WriteWav(m_strWav, kSpeech8k)); }

    // Must stay ahead of the two paths: members are initialised in the order of declaration, and
    // both paths are built from it.
    zrtest::CTempDir m_dir;
    const std::string m_strWav = m_dir / "in.wav";
    const std::string m_strMp3 = m_dir / "out.mp3";
};

// `make` is a std::function because one of the inputs captures the fixture to read its good WAV.
struct BadInput {
    const char *pszName;
    std::function<void(const std::string &)> make; // creates the input at the given path
};

TEST_F(Wav2Mp3Files, UnreadableOrForeignInputFailsAndLeavesNothingBehind)
{
    // The 8 Hz entry shows the disproportion: 250000 samples at that rate would last 31250
    // seconds, more than eight hours.
    const BadInput kInputs[] = {
        {"missing", [](const std::string &) {}},
        {"text", [](const std::string &p) { WriteText(p, "RIFF? no, just some text that is not audio\n"); }},
        {"empty", [](const std::string &p) { WriteText(p, ""); }},
        {"directory", [](const std::string &p) { std::filesystem::create_directory(p); }},
        // Not a regular file: the open must not wait for a writer that never comes.
        {"fifo", [](const std::string &p) { mkfifo(p.c_str(), 0600); }},
        {"aiff", [](const std::string &p) { WriteWav(p, {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, {0}, 0.5, {}}); }},
        {"truncated header", [this](const std::string &p) { WriteText(p, ReadText(m_strWav).substr(0, 20)); }},
        // Rates so low that the output would be out of all proportion to the input.
        {"8 Hz", [](const std::string &p) { WriteFloatWav(p, 8, std::vector<float>(250000, 0.25f)); }},
        {"999 Hz", [](const std::string &p) { WriteFloatWav(p, 999, std::vector<float>(1000, 0.25f)); }},
    };
    for (const BadInput &input : kInputs) {
        SCOPED_TRACE(input.pszName);
        const std::string strBad = m_dir / "bad.wav";
        input.make(strBad);
        // Listed after the bad input is made, so that input belongs to the expected content and
        // only additions or losses by the conversion show up.
        const std::set<std::string> before = m_dir.List();

        EXPECT_EQ(ConvertWav2Mp3(strBad.c_str(), m_strMp3.c_str(), 7), ERR_FAIL);

        EXPECT_EQ(m_dir.List(), before);
        // The next input reuses the name; remove_all also copes with the directory and with the
        // input that was never created.
        std::filesystem::remove_all(strBad);
    }
}

TEST_F(Wav2Mp3Files, InvalidArgumentsAreRefusedBeforeAnythingIsTouched)
{
    struct Args {
        const char *pszWav;
        const char *pszMp3;
        int nQuality;
    };
    // Each row has one bad argument and is otherwise valid. Qualities 10 and -1 lie just outside 0
    // to 9.
    const Args kArgs[] = {
        {nullptr, m_strMp3.c_str(), 7}, {m_strWav.c_str(), nullptr, 7}, {"", m_strMp3.c_str(), 7},
        {m_strWav.c_str(), "", 7},      {m_strWav.c_str(), m_strMp3.c_str(), 10},
        {m_strWav.c_str(), m_strMp3.c_str(), -1},
    };
    const std::set<std::string> before = m_dir.List();
    for (const Args &args : kArgs) {
        SCOPED_TRACE(testing::Message() << (args.pszWav ? args.pszWav : "null") << " -> "
                                        << (args.pszMp3 ? args.pszMp3 : "null") << " q" << args.nQuality);
        EXPECT_EQ(ConvertWav2Mp3(args.pszWav, args.pszMp3, args.nQuality), ERR_INVALID_ARG);
        EXPECT_EQ(m_dir.List(), before);
    }
}

TEST_F(Wav2Mp3Files, AFailedConversionLeavesAnExistingDestinationUntouched)
{
    WriteText(m_strMp3, "earlier result");
    const std::string strMissing = m_dir / "missing.wav";
    EXPECT_EQ(ConvertWav2Mp3(strMissing.c_str(), m_strMp3.c_str(), 7), ERR_FAIL);
    EXPECT_EQ(ConvertWav2Mp3(m_strWav.c_str(), m_strMp3.c_str(), 10), ERR_INVALID_ARG);
    EXPECT_EQ(ReadText(m_strMp3), "earlier result");
    EXPECT_EQ(m_dir.List(), (std::set<std::string>{"in.wav", "out.mp3"}));
}

TEST_F(Wav2Mp3Files, AWriteFailureMidwayRemovesTheTemporaryAndKeepsTheDestination)
{
    WriteText(m_strMp3, "earlier result");
    // Files may not grow past 1 KiB, far less than the MP3 needs; the write fails with EFBIG
    // once SIGXFSZ is ignored.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Only the soft limit is lowered. The hard limit stays, since an unprivileged process could
    // not raise it again afterwards. One second at 32 kbit/s is about 4000 bytes, so the write
    // does hit 1024.
    const rlimit limit{1024, previous.rlim_max};
    // The default action of SIGXFSZ would end the whole test process.
    auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int nResult = ConvertWav2Mp3(m_strWav.c_str(), m_strMp3.c_str(), 7);
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(nResult, ERR_FAIL);
    EXPECT_EQ(ReadText(m_strMp3), "earlier result");
    EXPECT_EQ(m_dir.List(), (std::set<std::string>{"in.wav", "out.mp3"}));
}

TEST_F(Wav2Mp3Files, ADestinationThatCannotBeReplacedFailsAndLeavesNoTemporary)
{
    // rename() cannot put a file over a directory, nor into a directory that does not exist.
    std::filesystem::create_directory(m_strMp3);
    // Its text shows later that the directory was neither replaced nor emptied. The listing below
    // names only the top level, so this file does not appear there.
    WriteText(m_dir / "out.mp3/inside", "kept");
    EXPECT_EQ(ConvertWav2Mp3(m_strWav.c_str(), m_strMp3.c_str(), 7), ERR_FAIL);
    EXPECT_EQ(ReadText(m_dir / "out.mp3/inside"), "kept");
    const std::string strNoDir = m_dir / "no-such-dir/out.mp3";
    EXPECT_EQ(ConvertWav2Mp3(m_strWav.c_str(), strNoDir.c_str(), 7), ERR_FAIL);
    EXPECT_EQ(m_dir.List(), (std::set<std::string>{"in.wav", "out.mp3"}));
}

TEST_F(Wav2Mp3Files, ASymlinkAtTheDestinationIsReplacedNotFollowed)
{
    const std::string strTarget = m_dir / "target.mp3";
    WriteText(strTarget, "not to be overwritten");
    ASSERT_EQ(symlink(strTarget.c_str(), m_strMp3.c_str()), 0);

    ASSERT_EQ(ConvertWav2Mp3(m_strWav.c_str(), m_strMp3.c_str(), 7), 0);

    EXPECT_EQ(ReadText(strTarget), "not to be overwritten");
    struct stat st{};
    // lstat looks at the entry itself. stat would follow a link left in place and find the regular
    // target, so the check below would pass wrongly.
    ASSERT_EQ(lstat(m_strMp3.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(WalkMp3(ReadFile(m_strMp3)).strError, "");
}

TEST_F(Wav2Mp3Files, TheResultGetsThePermissionsOfAnOrdinaryNewFile)
{
    // A fixed umask makes the expected mode certain: 0666 without 022 is 0644. A temporary that
    // kept the 0600 of mkstemp would fail here.
    const mode_t previous = umask(022);
    const int nResult = ConvertWav2Mp3(m_strWav.c_str(), m_strMp3.c_str(), 7);
    umask(previous);
    ASSERT_EQ(nResult, 0);
    struct stat st{};
    ASSERT_EQ(stat(m_strMp3.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Wav2Mp3Concurrency, ConversionsToOneDestinationEachLeaveAWholeFile)
{
    zrtest::CTempDir dir;
    // The two sources give different bitrates, 32 and 128 kbit/s, so a file mixed from both would
    // not be constant.
    const ZRWavLayout kLayouts[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, {0}, 1.0, {}},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, {0, 1}, 0.5, {}},
    };
    const int kKbps[] = {32, 128};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(WriteWav(dir / ("in" + std::to_string(i) + ".wav"), kLayouts[i]));
    const std::string strMp3 = dir / "tmp.mp3";

    int nResults[4] = {};
    std::vector<std::thread> threads;
    // Threads 0 and 2 convert in0.wav, 1 and 3 in1.wav, three times each. Every thread has its own
    // result slot and needs no lock; the |= keeps an error from an earlier round.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const std::string strWav = dir / ("in" + std::to_string(t % 2) + ".wav");
            for (int n = 0; n < 3; ++n)
                nResults[t] |= ConvertWav2Mp3(strWav.c_str(), strMp3.c_str(), 9);
        });
    }
    // Joining comes before any check, as the results and the file are settled only once all
    // threads are done.
    for (std::thread &thread : threads)
        thread.join();

    for (int nResult : nResults)
        EXPECT_EQ(nResult, 0);
    const ZRMp3Walk walk = WalkMp3(ReadFile(strMp3));
    EXPECT_EQ(walk.strError, "");
    EXPECT_TRUE(walk.bConstant);
    // Whichever conversion replaced the destination last wins, so either bitrate is right.
    EXPECT_TRUE(walk.nKbps == kKbps[0] || walk.nKbps == kKbps[1]) << walk.nKbps;
    EXPECT_EQ(dir.List(), (std::set<std::string>{"in0.wav", "in1.wav", "tmp.mp3"}));
}

} // namespace
