// Runs of one player: Stop and Start while a file streams, from host threads and from inside a
// handler, destruction during a run, and a file that shrinks under the player.
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "testkit/TestEvent.h"

namespace {

using namespace playertest;

const Bytes MP3_128_HEADER = {0xFF, 0xFB, 0x90, 0x64}; // MPEG-1 Layer III, 128 kbit/s
const uint32_t CHUNK_128 = 640;

class AudioMp3RunTest : public ::testing::Test {
protected:
    // A file of `nChunks` whole chunks at 128 kbit/s with noise of its own after the header.
    std::string MakeFile(const std::string &name, size_t nChunks, uint32_t seed)
    {
        Bytes file = MP3_128_HEADER;
        const Bytes noise = NoiseBytes(nChunks * CHUNK_128, seed);
        file.insert(file.end(), noise.begin(), noise.end());
        const std::string path = m_dir / name;
        WriteFile(path, file);
        m_chunks[path] = ExpectedChunks(file, 0, CHUNK_128);
        return path;
    }
    const std::vector<Bytes> &ChunksOf(const std::string &path) { return m_chunks[path]; }

    // Packets of `first` from its first chunk on, then all of `second` from its first chunk on.
    // Returns how many came from `first`.
    size_t ExpectFirstThenSecond(const std::vector<SeenPacket> &packets, const std::string &first,
                                 const std::string &second)
    {
        const std::vector<Bytes> &a = ChunksOf(first);
        const std::vector<Bytes> &b = ChunksOf(second);
        size_t nFromFirst = 0;
        while (nFromFirst < packets.size() && nFromFirst < a.size() && packets[nFromFirst].payload == a[nFromFirst])
            ++nFromFirst;
        EXPECT_EQ(packets.size() - nFromFirst, b.size());
        for (size_t i = nFromFirst; i < packets.size() && i - nFromFirst < b.size(); ++i)
            EXPECT_EQ(FirstMismatch(packets[i].payload, b[i - nFromFirst]), -1) << "packet " << i;
        return nFromFirst;
    }

    CTempDir m_dir;
    std::map<std::string, std::vector<Bytes>> m_chunks;
};

TEST_F(AudioMp3RunTest, AnIdlePlayerAnswersStopAndSetOptionWithZeroAndStaysIdle)
{
    AudioMp3 player;
    EXPECT_STREQ(player.GetModuleName(), "audioMp3");
    EXPECT_EQ(player.Stop(), 0);
    EXPECT_EQ(player.SetOption(0), 0);
    EXPECT_EQ(player.SetOption(0xFFFFFFFFu), 0);
    EXPECT_EQ(player.IsRunning(), 0);
    EXPECT_EQ(player.m_bPlaying, 0);
    EXPECT_EQ(player.m_strFilePath.GetLength(), 0u);
}

TEST_F(AudioMp3RunTest, StopDuringARunLetsAtMostOneMorePacketThrough)
{
    const std::string path = MakeFile("long.mp3", 50, 1);
    PacketRecorder recorder;
    RecordingPlayer player(recorder);
    player.Start(CZRString(path.c_str()));
    ASSERT_TRUE(recorder.WaitForPackets(2));

    EXPECT_EQ(player.Stop(), 0);
    const size_t nAtStop = recorder.PacketCount();
    ASSERT_TRUE(recorder.WaitForRuns(1));
    EXPECT_LE(recorder.PacketCount(), nAtStop + 1);
    EXPECT_EQ(player.m_bPlaying, 0);
    EXPECT_EQ(player.m_strFilePath.GetLength(), 0u);
}

TEST_F(AudioMp3RunTest, StopFromAHandlerEndsTheRunAfterThatPacket)
{
    const std::string path = MakeFile("long.mp3", 50, 1);
    PacketRecorder recorder;
    RecordingPlayer player(recorder);
    recorder.onPacket = [&](size_t nIndex) {
        if (nIndex == 1)
            player.Stop();
    };
    player.Start(CZRString(path.c_str()));
    ASSERT_TRUE(recorder.WaitForRuns(1));
    EXPECT_EQ(recorder.PacketCount(), 2u);
    EXPECT_EQ(player.m_bPlaying, 0);
}

TEST_F(AudioMp3RunTest, StartOfASecondFileEndsTheFirstAndStreamsTheSecondFromItsFirstChunk)
{
    const std::string first = MakeFile("first.mp3", 50, 1);
    const std::string second = MakeFile("second.mp3", 3, 2);
    PacketRecorder recorder;
    RecordingPlayer player(recorder);
    player.Start(CZRString(first.c_str()));
    ASSERT_TRUE(recorder.WaitForPackets(2));

    EXPECT_EQ(player.Start(CZRString(second.c_str())), 0);
    const size_t nAtStart = recorder.PacketCount();
    ASSERT_TRUE(recorder.WaitForRuns(2));
    const size_t nFromFirst = ExpectFirstThenSecond(recorder.Packets(), first, second);
    EXPECT_GE(nFromFirst, 2u);
    EXPECT_LE(nFromFirst, nAtStart + 1);
}

TEST_F(AudioMp3RunTest, StartFromAHandlerSwitchesFilesWithoutWaitingForItself)
{
    const std::string first = MakeFile("first.mp3", 50, 1);
    const std::string second = MakeFile("second.mp3", 3, 2);
    PacketRecorder recorder;
    RecordingPlayer player(recorder);
    recorder.onPacket = [&](size_t nIndex) {
        if (nIndex == 1)
            player.Start(CZRString(second.c_str()));
    };
    player.Start(CZRString(first.c_str()));
    ASSERT_TRUE(recorder.WaitForRuns(2));
    EXPECT_EQ(ExpectFirstThenSecond(recorder.Packets(), first, second), 2u);
}

TEST_F(AudioMp3RunTest, StopBetweenStartAndTheRunsFirstStepCancelsThatRun)
{
    // The first run is held inside the commit of its first packet, so the run that the second
    // Start asks for cannot begin before Stop comes.
    const std::string first = MakeFile("first.mp3", 50, 1);
    const std::string second = MakeFile("second.mp3", 3, 2);
    PacketRecorder recorder;
    RecordingPlayer player(recorder);
    CTestEvent inHandler;
    CTestEvent release;
    recorder.onPacket = [&](size_t nIndex) {
        if (nIndex == 0) {
            inHandler.Set();
            release.Wait(WAIT_LIMIT);
        }
    };
    player.Start(CZRString(first.c_str()));
    ASSERT_TRUE(inHandler.Wait(WAIT_LIMIT));

    player.Start(CZRString(second.c_str()));
    player.Stop();
    release.Set();
    ASSERT_TRUE(recorder.WaitForRuns(2));
    EXPECT_EQ(recorder.PacketCount(), 1u);
    EXPECT_EQ(player.m_bPlaying, 0);
}

TEST_F(AudioMp3RunTest, DestroyingAPlayerDuringARunWaitsUntilTheRunHasEnded)
{
    const std::string path = MakeFile("long.mp3", 50, 1);
    PacketRecorder recorder;
    auto *pPlayer = new AudioMp3();
    pPlayer->Attach(&recorder, ZR_HANDLER(&PacketRecorder::OnPacket));
    // A slow handler: the destructor comes while it is still busy with the packet.
    recorder.onPacket = [](size_t nIndex) {
        if (nIndex == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
    };
    pPlayer->Start(CZRString(path.c_str()));
    ASSERT_TRUE(recorder.WaitForPackets(2));

    // At most the packet whose turn had begun when the destructor came follows.
    const size_t nBefore = recorder.PacketCount();
    delete pPlayer;
    EXPECT_FALSE(recorder.InHandler());
    EXPECT_LE(recorder.PacketCount(), nBefore + 1);
}

TEST_F(AudioMp3RunTest, DestroyingAPlayerRightAfterStartEndsCleanly)
{
    const std::string path = MakeFile("long.mp3", 50, 1);
    PacketRecorder recorder;
    for (int i = 0; i < 20; ++i) {
        auto *pPlayer = new AudioMp3();
        pPlayer->Attach(&recorder, ZR_HANDLER(&PacketRecorder::OnPacket));
        pPlayer->Start(CZRString(path.c_str()));
        delete pPlayer;
        EXPECT_FALSE(recorder.InHandler());
    }
    // Each player sent at most the packet whose turn had begun.
    EXPECT_LE(recorder.PacketCount(), 20u);
}

TEST_F(AudioMp3RunTest, AFileThatShrinksUnderThePlayerSendsOnlyBytesThatWereRead)
{
    // MPEG-1 Layer I at 448 kbit/s: 2240-byte chunks, so that the cut lies beyond what the
    // stream has buffered when the first packet leaves.
    const uint32_t nChunk = 2240;
    Bytes file = {0xFF, 0xFF, 0xE0, 0x00};
    const Bytes noise = NoiseBytes(20 * nChunk, 3);
    file.insert(file.end(), noise.begin(), noise.end());
    const std::string path = m_dir / "shrinking.mp3";
    WriteFile(path, file);
    const std::vector<Bytes> chunks = ExpectedChunks(file, 0, nChunk);

    PacketRecorder recorder;
    RecordingPlayer player(recorder);
    // Six whole chunks remain, and part of a seventh.
    recorder.onPacket = [&](size_t nIndex) {
        if (nIndex == 0)
            std::filesystem::resize_file(path, 4 + 6 * nChunk + 1000);
    };
    player.Start(CZRString(path.c_str()));
    ASSERT_TRUE(recorder.WaitForRuns(1));

    const std::vector<SeenPacket> packets = recorder.Packets();
    EXPECT_GE(packets.size(), 6u);
    EXPECT_LT(packets.size(), chunks.size()) << "the run must end where the file now ends";
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(FirstMismatch(packets[i].payload, chunks[i]), -1) << "packet " << i;
}

} // namespace
