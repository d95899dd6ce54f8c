// A run streams the file its own Start asked for: not another player's conversion that
// replaced "tmp.mp3" meanwhile, not a FIFO or device that would never end, not a conversion
// out of all proportion to its input. The WAV files are written here, byte by byte, so that
// the cases run wherever the converter does; special files are Linux's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "ZRBase/ZRCodec.h"

namespace {

using namespace playertest;
using Clock = std::chrono::steady_clock;

class AudioMp3OwnFileTest : public ::testing::Test {
protected:
    AudioMp3OwnFileTest() : m_cwd(m_dir.Path()) {}

    std::string MakeSweep(const std::string &name, double seconds, double f0, double f1)
    {
        const std::string path = m_dir / name;
        WriteSweepWav(path, seconds, f0, f1);
        return path;
    }

    // What a player streams for `wav`: the chunks of its conversion, which is the same file each
    // time (constant bitrate, no tags), made here beside the test's "tmp.mp3".
    std::vector<Bytes> ConversionChunks(const std::string &wav)
    {
        const std::string mp3 = wav + ".mp3";
        EXPECT_EQ(ConvertWav2Mp3(wav.c_str(), mp3.c_str(), 7), 0);
        const Bytes bytes = ReadFile(mp3);
        // 8 kHz mono converts at 32 kbit/s: 160-byte chunks.
        return ExpectedChunks(bytes, FrameOffsetOf(bytes), 160);
    }

    CTempDir m_dir;
    CCurrentDir m_cwd;
};

TEST_F(AudioMp3OwnFileTest, ARestartedPlayerStreamsItsOwnConversionWhileAnotherPlayerConverts)
{
    const std::string a = MakeSweep("a.wav", 2.0, 300, 600);
    const std::string a2 = MakeSweep("a2.wav", 0.6, 700, 1400);
    const std::string b = MakeSweep("b.wav", 0.6, 1800, 900);
    const std::vector<Bytes> chunksA = ConversionChunks(a);
    const std::vector<Bytes> chunksA2 = ConversionChunks(a2);
    const std::vector<Bytes> chunksB = ConversionChunks(b);
    ASSERT_GE(chunksA2.size(), 3u);
    const std::set<Bytes> fromA(chunksA.begin(), chunksA.end());
    // Which conversion a packet came from, for a failure's message.
    const auto origin = [&](const Bytes &payload) {
        for (const auto &[name, chunks] : {std::pair{"a.wav", &chunksA}, {"a2.wav", &chunksA2}, {"b.wav", &chunksB}}) {
            const auto found = std::find(chunks->begin(), chunks->end(), payload);
            if (found != chunks->end())
                return std::string(name) + "'s chunk " + std::to_string(found - chunks->begin());
        }
        return std::string("none of the conversions");
    };

    PacketRecorder recorderA, recorderB;
    RecordingPlayer playerA(recorderA), playerB(recorderB);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        playerA.Start(CZRString(a.c_str()));
        ASSERT_TRUE(recorderA.WaitForPackets(recorderA.PacketCount() + 1));

        // A's earlier run is still finishing its turn when B's conversion replaces "tmp.mp3".
        // The new run may send its first packet before Start has returned to us, so the count
        // is taken on both sides of the call.
        const size_t nBefore = recorderA.PacketCount();
        playerA.Start(CZRString(a2.c_str()));
        const size_t nMark = recorderA.PacketCount();
        playerB.Start(CZRString(b.c_str()));
        ASSERT_TRUE(recorderA.WaitForPackets(nMark + 3));
        playerA.Stop();
        playerB.Stop();

        // a.wav's packets sent while Start ran, at most one late one after it returned, then
        // a2.wav's conversion from its first chunk.
        const std::vector<SeenPacket> packets = recorderA.Packets();
        size_t i = nBefore;
        while (i < nMark && fromA.count(packets[i].payload))
            ++i;
        if (i < packets.size() && fromA.count(packets[i].payload))
            ++i;
        ASSERT_GE(packets.size() - i, 2u);
        for (size_t k = 0; i + k < packets.size() && k < chunksA2.size(); ++k)
            ASSERT_EQ(FirstMismatch(packets[i + k].payload, chunksA2[k]), -1)
                << "packet " << k << " of a2.wav's run is " << origin(packets[i + k].payload) << "; "
                << packets.size() - nMark << " packets after the restart, the first " << origin(packets[nMark].payload);
    }
}

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Every call below takes microseconds when nothing blocks; the limit only tells a wedge from a
// loaded machine, and the measured times are printed.
constexpr double PROMPT_MS = 1000;

#ifndef _WIN32
// One special file per case: made in the folder, or a system path; `bWriter` keeps a writer
// that never writes on the FIFO; `pszFifoName` ending in ".wav" sends it to the converter.
struct SpecialFile {
    const char *pszName;
    bool bFifo;
    bool bWriter;
    const char *pszFifoName = "pipe";
};

TEST_F(AudioMp3OwnFileTest, AFifoADeviceOrADirectoryGivesNoPacketAndNeverHoldsUpThePlayer)
{
    Bytes good = {0xFF, 0xFB, 0x90, 0x64}; // MPEG-1 Layer III, 128 kbit/s: 640-byte chunks
    const Bytes noise = NoiseBytes(3 * 640, 7);
    good.insert(good.end(), noise.begin(), noise.end());
    const std::string goodPath = m_dir / "good.mp3";
    WriteFile(goodPath, good);
    const std::vector<Bytes> goodChunks = ExpectedChunks(good, 0, 640);

    const SpecialFile kCases[] = {
        {"fifo without writer", true, false},
        {"fifo with a silent writer", true, true},
        {"fifo.wav without writer", true, false, "pipe.wav"},
        {"fifo.wav with a silent writer", true, true, "pipe.wav"},
        {"/dev/zero", false, false},
        {"directory", false, false},
    };
    for (const SpecialFile &c : kCases) {
        SCOPED_TRACE(c.pszName);
        std::string path = c.pszName;
        int nWriter = -1;
        if (c.bFifo) {
            path = m_dir / c.pszFifoName;
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            // Read and write: the open cannot wait for a reader, and the writer never writes.
            if (c.bWriter) {
                nWriter = open(path.c_str(), O_RDWR);
                ASSERT_GE(nWriter, 0);
            }
        } else if (path == "directory") {
            path = m_dir / "folder";
            std::filesystem::create_directory(path);
        }

        PacketRecorder recorder;
        auto player = std::make_unique<RecordingPlayer>(recorder);
        const Clock::time_point specialStart = Clock::now();
        player->Start(CZRString(path.c_str()));
        const double fSpecialMs = MsSince(specialStart);
        ASSERT_TRUE(recorder.WaitForRuns(1)) << "the run is stuck on " << path;
        EXPECT_EQ(recorder.PacketCount(), 0u);

        const Clock::time_point stopStart = Clock::now();
        player->Stop();
        const double fStopMs = MsSince(stopStart);
        const Clock::time_point startStart = Clock::now();
        player->Start(CZRString(goodPath.c_str()));
        const double fStartMs = MsSince(startStart);
        ASSERT_TRUE(recorder.WaitForPackets(1));
        const Clock::time_point deleteStart = Clock::now();
        player.reset();
        const double fDeleteMs = MsSince(deleteStart);

        printf("%-30s Start %.3f ms, Stop %.3f ms, Start of a good file %.3f ms, delete %.3f ms\n", c.pszName,
               fSpecialMs, fStopMs, fStartMs, fDeleteMs);
        EXPECT_LT(fSpecialMs, PROMPT_MS);
        EXPECT_LT(fStopMs, PROMPT_MS);
        EXPECT_LT(fStartMs, PROMPT_MS);
        EXPECT_LT(fDeleteMs, PROMPT_MS);
        const std::vector<SeenPacket> packets = recorder.Packets();
        ASSERT_FALSE(packets.empty());
        EXPECT_EQ(FirstMismatch(packets[0].payload, goodChunks[0]), -1);

        if (nWriter >= 0)
            close(nWriter);
        std::filesystem::remove(path);
    }
}

#endif

TEST_F(AudioMp3OwnFileTest, AWavAtEightHertzFailsFastAndHoldsNoOtherPlayerBehindIt)
{
    const std::string slow = m_dir / "slow.wav";
    std::vector<int16_t> square(250000); // 500 KB, 8.7 hours at 8 Hz
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 4) % 2 ? 8000 : -8000;
    WriteWav(slow, 8, square);
    const std::string small = MakeSweep("small.wav", 0.2, 500, 1000);
    const std::set<std::filesystem::path> before = {slow, small};

    PacketRecorder recorderSlow, recorderSmall;
    RecordingPlayer playerSlow(recorderSlow), playerSmall(recorderSmall);
    double fSlowMs = 0, fSmallMs = 0;
    std::thread host([&] {
        const Clock::time_point start = Clock::now();
        playerSlow.Start(CZRString(slow.c_str()));
        fSlowMs = MsSince(start);
    });
    const Clock::time_point start = Clock::now();
    playerSmall.Start(CZRString(small.c_str()));
    fSmallMs = MsSince(start);
    host.join();
    printf("Start of the 8 Hz WAV %.3f ms, Start of a 0.2 s WAV beside it %.3f ms\n", fSlowMs, fSmallMs);
    EXPECT_LT(fSlowMs, PROMPT_MS);
    EXPECT_LT(fSmallMs, PROMPT_MS);

    ASSERT_TRUE(recorderSlow.WaitForRuns(1));
    ASSERT_TRUE(recorderSmall.WaitForRuns(1));
    EXPECT_EQ(recorderSlow.PacketCount(), 0u);
    EXPECT_GT(recorderSmall.PacketCount(), 0u);
    // Nothing of the refused conversion on disk: only the inputs, the small file's "tmp.mp3".
    std::set<std::filesystem::path> after;
    for (const auto &entry : std::filesystem::directory_iterator(m_dir.Path()))
        after.insert(entry.path());
    std::set<std::filesystem::path> expected = before;
    expected.insert(m_dir / "tmp.mp3");
    EXPECT_EQ(after, expected);
    EXPECT_LT(std::filesystem::file_size("tmp.mp3"), 10000u);
}

} // namespace
