// What a file gives: packets of 40 ms of audio at its first frame's bitrate, byte for byte from
// the file, or no packet at all when its start is not an accepted frame header.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZRBase/Packet.h"
#include "PlayerTestSupport.h"

namespace {

using namespace playertest;

// The packets of one run, against the chunks that the file holds and the fixed packet fields.
void ExpectStreamOf(AudioMp3 &player, PacketRecorder &recorder, const std::vector<Bytes> &chunks, uint32_t nChunk)
{
    const std::vector<SeenPacket> packets = recorder.Packets();
    ASSERT_EQ(packets.size(), chunks.size());
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        const SeenPacket &packet = packets[i];
        EXPECT_EQ(packet.pSender, static_cast<CZRObject *>(&player));
        EXPECT_EQ(packet.nEvent, uint32_t(EVENT_AUDIO_FRAME));
        EXPECT_EQ(packet.pParam2, nullptr);
        EXPECT_EQ(packet.nType, FRAME_TYPE_AUDIO);
        EXPECT_EQ(packet.nCodec, CODEC_MP3);
        EXPECT_EQ(packet.nChannels, 1);
        EXPECT_EQ(packet.nFreq, 0) << "the rate is never set";
        EXPECT_EQ(packet.nLength, nChunk);
        EXPECT_EQ(packet.nPacketSize, nChunk + 20);
        EXPECT_GE(packet.nCapacity, nChunk + 20);
        EXPECT_EQ(FirstMismatch(packet.payload, chunks[i]), -1);
        // Packets leave on a schedule of 40 ms from the first, never ahead of it: a lower bound
        // only, never an upper.
        if (i > 0) {
            EXPECT_GE(packet.nTimeUs - packets[0].nTimeUs, 40000u * i);
        }
    }
    EXPECT_EQ(player.m_bPlaying, 0);
}

// Real files from the lame encoder, every one streamed at once by players of its own.
class RealMp3Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pDir = new CTempDir();
        // Long enough for a dozen packets at each rate, short enough to stream in half a second.
        ASSERT_TRUE(RunCommand("sox -n -r 44100 -c 2 -b 16 " + *s_pDir / "tone.wav" + " synth 0.45 sine 440 sine 660"));
    }
    static void TearDownTestSuite()
    {
        delete s_pDir;
        s_pDir = nullptr;
    }
    static CTempDir *s_pDir;
};

CTempDir *RealMp3Test::s_pDir = nullptr;

struct LameCase {
    const char *pszName;
    const char *pszOptions;
    int nVersion;    // the header's version field: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    uint32_t nChunk; // 5 bytes per kbit/s
    bool bTagged;    // starts with an ID3v2 tag
    bool bStereo;
};

const LameCase LAME_CASES[] = {
    {"mpeg1-128-stereo", "-b 128", 3, 640, false, true},
    {"mpeg1-320-id3v1-id3v2", "-b 320 --add-id3v2 --tt Title", 3, 1600, true, true},
    {"mpeg2-32-id3v2", "-b 32 --resample 22.05 -m m --id3v2-only --tt Title", 2, 160, true, false},
    {"mpeg25-8", "-b 8 --resample 8 -m m", 0, 40, false, false},
    {"mpeg25-16-id3v2", "-b 16 --resample 11.025 -m m --id3v2-only --tt Title", 0, 80, true, false},
};

TEST_F(RealMp3Test, RealFilesStreamTheirWholeChunksFromTheByteAfterTheFirstFrameHeader)
{
    struct Stream {
        const LameCase *pCase;
        Bytes file;
        std::unique_ptr<PacketRecorder> pRecorder;
        std::unique_ptr<RecordingPlayer> pPlayer;
    };
    std::vector<Stream> streams;
    for (const LameCase &lameCase : LAME_CASES) {
        const std::string path = *s_pDir / (std::string(lameCase.pszName) + ".mp3");
        ASSERT_TRUE(RunCommand(std::string("lame --quiet ") + lameCase.pszOptions + " " + *s_pDir / "tone.wav" + " " + path));
        Stream stream;
        stream.pCase = &lameCase;
        stream.file = ReadFile(path);
        stream.pRecorder = std::make_unique<PacketRecorder>();
        stream.pPlayer = std::make_unique<RecordingPlayer>(*stream.pRecorder);
        EXPECT_EQ(stream.pPlayer->Start(CZRString(path.c_str())), 0);
        streams.push_back(std::move(stream));
    }

    for (Stream &stream : streams) {
        const LameCase &lameCase = *stream.pCase;
        SCOPED_TRACE(lameCase.pszName);
        ASSERT_TRUE(stream.pRecorder->WaitForRuns(1));

        // The file is what the case says it is.
        const size_t nOffset = FrameOffsetOf(stream.file);
        ASSERT_EQ(nOffset > 0, lameCase.bTagged);
        ASSERT_LT(nOffset + 4, stream.file.size());
        ASSERT_EQ(stream.file[nOffset], 0xFF);
        ASSERT_EQ((stream.file[nOffset + 1] >> 3) & 3, lameCase.nVersion);
        ASSERT_EQ((stream.file[nOffset + 3] >> 6) != 3, lameCase.bStereo);

        const std::vector<Bytes> chunks = ExpectedChunks(stream.file, nOffset, lameCase.nChunk);
        ASSERT_GE(chunks.size(), 8u);
        ExpectStreamOf(*stream.pPlayer, *stream.pRecorder, chunks, lameCase.nChunk);
    }
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An ID3v2.3 tag header whose size field is `size` as four seven-bit bytes.
Bytes TagHeader(uint8_t s0, uint8_t s1, uint8_t s2, uint8_t s3) { return {'I', 'D', '3', 3, 0, 0, s0, s1, s2, s3}; }

struct HeaderCase {
    const char *pszName;
    Bytes start;         // the file's first bytes; noise follows
    size_t nNoise;       // noise bytes after them
    uint32_t nChunk;     // 0: the file gives no packet
    size_t nFrameOffset;
};

// Three whole chunks and one byte short of a fourth, which is not sent.
size_t ThreeChunksAndABit(uint32_t nChunk) { return 4 * nChunk - 1; }

std::vector<HeaderCase> HeaderCases()
{
    const Bytes mp3_128 = {0xFF, 0xFB, 0x90, 0x64};
    return {
        {"MPEG-1 Layer I, 448 kbit/s", {0xFF, 0xFF, 0xE0, 0x00}, ThreeChunksAndABit(2240), 2240, 0},
        {"MPEG-1 Layer II, 384 kbit/s", {0xFF, 0xFD, 0xE0, 0x00}, ThreeChunksAndABit(1920), 1920, 0},
        {"MPEG-1 Layer III, 32 kbit/s", {0xFF, 0xFB, 0x10, 0x00}, ThreeChunksAndABit(160), 160, 0},
        {"MPEG-2 Layer I, 256 kbit/s", {0xFF, 0xF7, 0xE0, 0x00}, ThreeChunksAndABit(1280), 1280, 0},
        {"MPEG-2 Layer II, 8 kbit/s", {0xFF, 0xF5, 0x10, 0x00}, ThreeChunksAndABit(40), 40, 0},
        {"MPEG-2.5 Layer III, 160 kbit/s", {0xFF, 0xE3, 0xE0, 0x00}, ThreeChunksAndABit(800), 800, 0},
        {"reserved version, paced by the MPEG-2 rows", {0xFF, 0xEB, 0x10, 0x00}, ThreeChunksAndABit(40), 40, 0},
        {"tag size bytes with their high bits set", Concat({TagHeader(0x80, 0x80, 0x81, 0x85), NoiseBytes(133, 7), mp3_128}),
         ThreeChunksAndABit(640), 640, 143},
        {"free format", {0xFF, 0xFB, 0x00, 0x00}, 2000, 0, 0},
        {"bitrate index 15", {0xFF, 0xFB, 0xF0, 0x00}, 2000, 0, 0},
        {"layer field 0", {0xFF, 0xF9, 0x90, 0x00}, 2000, 0, 0},
        {"eleven sync bits incomplete", {0xFF, 0xDB, 0x90, 0x00}, 2000, 0, 0},
        {"first frame one byte in", Concat({{0x00}, mp3_128}), 2000, 0, 0},
        {"tag followed by zero bytes", Concat({TagHeader(0, 0, 0, 16), NoiseBytes(16, 8), {0, 0, 0, 0}, mp3_128}), 2000, 0, 0},
        {"tag followed by a second tag",
         Concat({TagHeader(0, 0, 0, 16), NoiseBytes(16, 9), TagHeader(0, 0, 0, 16), NoiseBytes(16, 10), mp3_128}), 2000, 0,
         0},
        {"tag reaching past the end of the file", TagHeader(0, 0, 0x7F, 0x7F), 2000, 0, 0},
        {"nine bytes", mp3_128, 5, 0, 0},
        {"empty file", {}, 0, 0, 0},
    };
}

TEST(AudioMp3HeaderTest, TheFirstFrameHeaderDecidesTheChunkSizeOrThatNoPacketIsSent)
{
    CTempDir dir;
    const std::vector<HeaderCase> cases = HeaderCases();
    std::vector<Bytes> files;
    std::vector<std::unique_ptr<PacketRecorder>> recorders;
    std::vector<std::unique_ptr<RecordingPlayer>> players;
    for (size_t i = 0; i < cases.size(); ++i) {
        files.push_back(Concat({cases[i].start, NoiseBytes(cases[i].nNoise, uint32_t(100 + i))}));
        const std::string path = dir / ("case" + std::to_string(i) + ".mp3");
        WriteFile(path, files.back());
        recorders.push_back(std::make_unique<PacketRecorder>());
        players.push_back(std::make_unique<RecordingPlayer>(*recorders.back()));
        players.back()->Start(CZRString(path.c_str()));
    }

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].pszName);
        ASSERT_TRUE(recorders[i]->WaitForRuns(1));
        std::vector<Bytes> chunks;
        if (cases[i].nChunk) {
            chunks = ExpectedChunks(files[i], cases[i].nFrameOffset, cases[i].nChunk);
            ASSERT_EQ(chunks.size(), 3u);
        }
        ExpectStreamOf(*players[i], *recorders[i], chunks, cases[i].nChunk);
    }
}

TEST(AudioMp3HeaderTest, PathsThatCannotBeOpenedGiveNoPacket)
{
    CTempDir dir;
    for (const std::string &path : {std::string(""), std::string("ab"), dir / "missing.mp3", dir.Path()}) {
        SCOPED_TRACE("path \"" + path + "\"");
        PacketRecorder recorder;
        RecordingPlayer player(recorder);
        EXPECT_EQ(player.Start(CZRString(path.c_str())), 0);
        ASSERT_TRUE(recorder.WaitForRuns(1));
        EXPECT_EQ(recorder.PacketCount(), 0u);
        EXPECT_EQ(player.m_bPlaying, 0);
    }
}

} // namespace
