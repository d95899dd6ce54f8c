// WAV paths: converted to "tmp.mp3" in the current folder on the caller's thread, then
// streamed; the stream decodes to the WAV's audio, and a failed conversion streams nothing.
#include <math.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PlayerTestSupport.h"

namespace {

using namespace playertest;

class AudioMp3WavTest : public ::testing::Test {
protected:
    AudioMp3WavTest() : m_cwd(m_dir.Path()) {}

    // A sweep, so that the decoded audio lines up with the original at one lag only.
    std::string MakeSweep(const std::string &name, double seconds, const char *pszSweep)
    {
        const std::string path = m_dir / name;
        EXPECT_TRUE(RunCommand("sox -n -r 8000 -c 1 -b 16 -e signed " + path + " synth " + std::to_string(seconds) + " sine " +
                        pszSweep + " vol 0.5"));
        return path;
    }

    CTempDir m_dir;
    CCurrentDir m_cwd;
};

std::vector<int16_t> ReadRawSamples(const std::string &path)
{
    const Bytes bytes = ReadFile(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return samples;
}

// The highest normalised correlation of `decoded` against `original` over the lags that keep at
// least half of `decoded` overlapping: encoder and decoder delays shift the audio.
double BestCorrelation(const std::vector<int16_t> &original, const std::vector<int16_t> &decoded, long nMaxLag)
{
    double best = 0;
    for (long lag = -nMaxLag; lag <= nMaxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        size_t nOverlap = 0;
        for (size_t j = 0; j < decoded.size(); ++j) {
            const long i = static_cast<long>(j) + lag;
            if (i < 0 || i >= static_cast<long>(original.size()))
                continue;
            ab += double(original[i]) * decoded[j];
            aa += double(original[i]) * original[i];
            bb += double(decoded[j]) * decoded[j];
            ++nOverlap;
        }
        if (2 * nOverlap >= decoded.size() && aa > 0 && bb > 0)
            best = std::max(best, ab / sqrt(aa * bb));
    }
    return best;
}

TEST_F(AudioMp3WavTest, AWavPathStreamsItsConversionWhichDecodesToTheWavsAudio)
{
    const std::string wav = MakeSweep("sweep.wav", 0.6, "300-1800");
    PacketRecorder recorder;
    RecordingPlayer player(recorder);
    EXPECT_EQ(player.Start(CZRString(wav.c_str())), 0);
    // The conversion has finished when Start returns.
    const Bytes mp3 = ReadFile("tmp.mp3");
    ASSERT_FALSE(mp3.empty());
    ASSERT_TRUE(recorder.WaitForRuns(1));

    const std::vector<SeenPacket> packets = recorder.Packets();
    ASSERT_GE(packets.size(), 8u);
    const std::vector<Bytes> chunks = ExpectedChunks(mp3, FrameOffsetOf(mp3), packets[0].nLength);
    ASSERT_EQ(packets.size(), chunks.size());
    Bytes joined;
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(FirstMismatch(packets[i].payload, chunks[i]), -1) << "packet " << i;
        joined.insert(joined.end(), packets[i].payload.begin(), packets[i].payload.end());
    }

    // The stream lacks the first frame's header; a decoder finds the next frame and goes on.
    WriteFile("joined.mp3", joined);
    ASSERT_TRUE(RunCommand("mpg123 -q -s joined.mp3 > joined.raw 2>/dev/null"));
    ASSERT_TRUE(RunCommand("sox " + wav + " -t raw -e signed -b 16 -L original.raw"));
    const std::vector<int16_t> decoded = ReadRawSamples("joined.raw");
    const std::vector<int16_t> original = ReadRawSamples("original.raw");
    ASSERT_GE(decoded.size(), original.size() / 2);
    EXPECT_GT(BestCorrelation(original, decoded, 2400), 0.9);
}

TEST_F(AudioMp3WavTest, AConversionForAnotherPlayerLeavesAStreamOfTheEarlierFileAlone)
{
    // Written here rather than by sox, so that the case runs on Windows too, where the first
    // player's open "tmp.mp3" must not keep the second conversion from replacing it.
    const std::string wavFirst = m_dir / "up.wav";
    const std::string wavSecond = m_dir / "down.wav";
    WriteSweepWav(wavFirst, 0.8, 300, 1800);
    WriteSweepWav(wavSecond, 0.3, 1800, 300);
    PacketRecorder recorderFirst, recorderSecond;
    RecordingPlayer playerFirst(recorderFirst), playerSecond(recorderSecond);

    playerFirst.Start(CZRString(wavFirst.c_str()));
    const Bytes mp3First = ReadFile("tmp.mp3");
    ASSERT_TRUE(recorderFirst.WaitForPackets(2));
    playerSecond.Start(CZRString(wavSecond.c_str()));
    const Bytes mp3Second = ReadFile("tmp.mp3");
    ASSERT_NE(mp3First, mp3Second);
    ASSERT_TRUE(recorderFirst.WaitForRuns(1));
    ASSERT_TRUE(recorderSecond.WaitForRuns(1));

    for (auto [pRecorder, pFile] : {std::pair{&recorderFirst, &mp3First}, std::pair{&recorderSecond, &mp3Second}}) {
        const std::vector<SeenPacket> packets = pRecorder->Packets();
        ASSERT_FALSE(packets.empty());
        const std::vector<Bytes> chunks = ExpectedChunks(*pFile, FrameOffsetOf(*pFile), packets[0].nLength);
        ASSERT_EQ(packets.size(), chunks.size());
        for (size_t i = 0; i < packets.size(); ++i)
            EXPECT_EQ(FirstMismatch(packets[i].payload, chunks[i]), -1) << "packet " << i;
    }
}

TEST_F(AudioMp3WavTest, AFailedConversionStreamsNothingEvenWithAnOlderTmpMp3InPlace)
{
    Bytes older = {0xFF, 0xFB, 0x90, 0x64};
    const Bytes noise = NoiseBytes(10 * 640, 4);
    older.insert(older.end(), noise.begin(), noise.end());
    WriteFile("tmp.mp3", older);
    WriteFile("bad.wav", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'W', 'A', 'V', '\n'});

    PacketRecorder recorder;
    RecordingPlayer player(recorder);
    EXPECT_EQ(player.Start(CZRString("bad.wav")), 0);
    ASSERT_TRUE(recorder.WaitForRuns(1));
    EXPECT_EQ(player.Start(CZRString((m_dir / "missing.WAV").c_str())), 0);
    ASSERT_TRUE(recorder.WaitForRuns(2));
    EXPECT_EQ(recorder.PacketCount(), 0u);
    EXPECT_EQ(player.m_bPlaying, 0);
}

} // namespace
