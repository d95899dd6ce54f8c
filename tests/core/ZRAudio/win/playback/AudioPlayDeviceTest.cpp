// The playback object on the virtual output device with its stepped clock: a queued buffer
// plays only when the test advances the clock, so what is queued, staged and played is exact.
#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "PlaybackTestSupport.h"
#include "platform/ZRVirtualWave.h"
#include "win/AudioPlay.h"

using namespace playback_test;

namespace {

void *const A = Source(0xA);
void *const B = Source(0xB);

// What the feeder should make of `chunks` of `nCodec` played one after another, `g726`
// carried from each to the next.
std::vector<int16_t> DecodeChunks(uint16_t nCodec, std::initializer_list<const uint8_t *> chunks, G726State &g726)
{
    std::vector<int16_t> samples;
    for (const uint8_t *chunk : chunks) {
        const std::vector<int16_t> decoded = DecodeChunk(nCodec, chunk, g726);
        samples.insert(samples.end(), decoded.begin(), decoded.end());
    }
    return samples;
}

class PlaybackOnVirtualDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZRWaveSetBackend("virtual"), 0);
        ZRVirtualWaveReset();
        m_play = std::make_unique<IAudioPlay>();
    }

    void TearDown() override
    {
        m_play.reset();
        ZRWaveWaitCallbacks();
        ZRVirtualWaveReset();
        ZRWaveSetBackend(nullptr);
    }

    void StartPlaying(void *pSource)
    {
        ASSERT_EQ(m_play->Start(pSource, 0), 0);
        ASSERT_TRUE(WaitUntil([&] { return DeviceOpen(*m_play); }));
    }

    int Input(void *pSource, uint16_t nCodec, const std::vector<uint8_t> &bytes)
    {
        PacketPtr packet = MakePacket(nCodec, bytes);
        return m_play->InputData(pSource, packet.get());
    }

    // Lets `nBuffers` buffers of 60 ms play and returns what came out.
    std::vector<int16_t> Play(size_t nBuffers)
    {
        ZRVirtualWaveAdvance(static_cast<uint32_t>(60 * nBuffers));
        std::vector<int16_t> samples(ZRVirtualWavePlayedBytes() / 2);
        samples.resize(ZRVirtualWaveTakePlayed(samples.data(), samples.size() * 2) / 2);
        return samples;
    }

    std::unique_ptr<IAudioPlay> m_play;
};

TEST_F(PlaybackOnVirtualDevice, InputDataRefusesWhatItCannotPlay)
{
    PacketPtr video = MakePacket(CODEC_PCMA, Payload(480, 1), FRAME_TYPE_VIDEO);
    EXPECT_EQ(m_play->InputData(A, nullptr), ERR_INVALID_ARG);
    EXPECT_EQ(m_play->InputData(A, video.get()), ERR_INVALID_ARG);
    EXPECT_EQ(Input(A, CODEC_PCMA, Payload(480, 1)), ERR_NOT_READY);

    StartPlaying(A);
    m_play->Start(B, 0);
    EXPECT_EQ(m_play->InputData(B, nullptr), ERR_INVALID_ARG);
    EXPECT_EQ(m_play->InputData(B, video.get()), ERR_INVALID_ARG);
    EXPECT_EQ(Input(A, CODEC_PCMA, Payload(100, 1)), ERR_NOT_READY);
    EXPECT_EQ(Input(nullptr, CODEC_PCMA, Payload(100, 1)), ERR_NOT_READY);
    EXPECT_EQ(Staged(*m_play), 0u);
    EXPECT_EQ(m_play->m_wCodec, 0);

    EXPECT_EQ(Input(B, CODEC_PCMA, Payload(100, 2)), 0);
    EXPECT_EQ(Staged(*m_play), 100u);

    m_play->Stop(B);
    EXPECT_EQ(Staged(*m_play), 0u);
    EXPECT_EQ(Input(A, CODEC_PCMA, Payload(100, 3)), 0);
    EXPECT_EQ(Staged(*m_play), 100u);
}

struct FeedCase {
    const char *name;
    std::vector<std::pair<uint16_t, uint32_t>> packets; // codec, bytes; all from the current source
    std::vector<DWORD> queuedLengths;                   // dwBufferLength of the busy headers, in order
    uint32_t nStaged;
    // The chunks that play, in order: offset in the concatenated packets, codec.
    std::vector<std::pair<uint32_t, uint16_t>> played;
};

class FeedTable : public PlaybackOnVirtualDevice, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(FeedTable, QueuesWholeChunksInHeaderOrderAndPlaysThemDecoded)
{
    const FeedCase &c = GetParam();
    StartPlaying(A);
    std::vector<uint8_t> stream;
    uint32_t nSeed = 1;
    for (const auto &[nCodec, nBytes] : c.packets) {
        std::vector<uint8_t> bytes = Payload(nBytes, nSeed++);
        EXPECT_EQ(Input(A, nCodec, bytes), 0);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    FeedState state = ReadFeedState(*m_play);
    EXPECT_EQ(state.queuedLengths, c.queuedLengths);
    EXPECT_EQ(state.nStaged, c.nStaged);
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT), static_cast<int>(c.queuedLengths.size()));

    G726State g726{};
    InitializeG726(&g726, 32000);
    std::vector<int16_t> expected;
    for (const auto &[nOffset, nCodec] : c.played) {
        std::vector<int16_t> chunk = DecodeChunk(nCodec, stream.data() + nOffset, g726);
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(Play(c.queuedLengths.size()), expected);
}

constexpr uint16_t kA = CODEC_PCMA, kU = CODEC_PCMU, kPcm = CODEC_PCM, kG = CODEC_G726;

INSTANTIATE_TEST_SUITE_P(
    Codecs, FeedTable,
    ::testing::Values(
        FeedCase{"ALawPacketOf960BytesFillsTheFirstTwoHeaders", {{kA, 960}}, {960, 960}, 0, {{0, kA}, {480, kA}}},
        FeedCase{"ALawPacketOf700BytesLeaves220Staged", {{kA, 700}}, {960}, 220, {{0, kA}}},
        FeedCase{"StagedBytesGoInFrontOfTheNextPacket", {{kA, 700}, {kA, 260}}, {960, 960}, 0, {{0, kA}, {480, kA}}},
        FeedCase{"MuLawChunksAre480Bytes", {{kU, 1000}}, {960, 960}, 40, {{0, kU}, {480, kU}}},
        FeedCase{"PcmPlaysNothingUntil960BytesAreStaged", {{kPcm, 959}}, {}, 959, {}},
        FeedCase{"PcmHalvesMakeOneBuffer", {{kPcm, 480}, {kPcm, 480}}, {960}, 0, {{0, kPcm}}},
        FeedCase{"G726ChunksAre240Bytes", {{kG, 600}}, {960, 960}, 120, {{0, kG}, {240, kG}}},
        FeedCase{"AChangeOfCodecDiscardsTheStagedBytes", {{kA, 700}, {kU, 100}, {kU, 380}}, {960, 960}, 0,
                 {{0, kA}, {700, kU}}},
        FeedCase{"SixBuffersAtMostAreQueued", {{kA, 3600}}, {960, 960, 960, 960, 960, 960}, 720,
                 {{0, kA}, {480, kA}, {960, kA}, {1440, kA}, {1920, kA}, {2400, kA}}},
        FeedCase{"AnMp3PacketIsAcceptedAndDiscarded", {{CODEC_MP3, 480}}, {}, 0, {}},
        FeedCase{"AnUnknownCodecDiscardsItsBytesAndPlaysNothing", {{kA, 100}, {200, 960}}, {}, 0, {}}),
    [](const ::testing::TestParamInfo<FeedCase> &info) { return std::string(info.param.name); });

// Holding the device lock keeps the playback thread from opening the device. The locks are
// recursive, so the test's own Start and InputData still go through; the control lock is taken
// first, in the object's own order. That is the moment a host cannot see: Start has returned,
// the device is not open yet.
class DeviceOpeningHeld {
public:
    explicit DeviceOpeningHeld(IAudioPlay &play) : m_control(play.m_mutexControl), m_device(play.m_mutexDevice) {}

private:
    CZRGuard m_control;
    CZRGuard m_device;
};

TEST_F(PlaybackOnVirtualDevice, PacketsAcceptedBeforeTheDeviceOpensArePlayedWhole)
{
    std::vector<uint8_t> first = Payload(480, 1), second = Payload(700, 2);
    {
        DeviceOpeningHeld held(*m_play);
        ASSERT_EQ(m_play->Start(A, 0), 0);
        EXPECT_EQ(Input(A, CODEC_PCMA, first), 0);
        EXPECT_EQ(Input(A, CODEC_PCMA, second), 0);
        EXPECT_FALSE(m_play->m_hWaveOut);
    }
    ASSERT_TRUE(WaitUntil([&] { return ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT) == 2; }));
    EXPECT_EQ(Staged(*m_play), 220u);

    G726State unused{};
    EXPECT_EQ(Play(2), DecodeChunks(CODEC_PCMA, {first.data(), second.data()}, unused));
}

// What the opening keeps is the current source's alone: bytes of a source displaced before the
// device opened, and bytes left from the last run, never play.
TEST_F(PlaybackOnVirtualDevice, TheOpeningKeepsOnlyWhatTheCurrentSourceSentInThisRun)
{
    StartPlaying(A);
    EXPECT_EQ(Input(A, CODEC_PCMA, Payload(700, 1)), 0); // 220 bytes stay staged
    m_play->Stop(A); // before anything has played

    std::vector<uint8_t> fromB = Payload(480, 3);
    {
        DeviceOpeningHeld held(*m_play);
        ASSERT_EQ(m_play->Start(A, 0), 0);
        EXPECT_EQ(Input(A, CODEC_PCMA, Payload(300, 2)), 0);
        ASSERT_EQ(m_play->Start(B, 0), 0);
        EXPECT_EQ(Input(B, CODEC_PCMA, fromB), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT) == 1; }));
    EXPECT_EQ(Staged(*m_play), 0u);

    G726State unused{};
    EXPECT_EQ(Play(1), DecodeChunk(CODEC_PCMA, fromB.data(), unused));
}

TEST_F(PlaybackOnVirtualDevice, G726IsInitialisedOnceAlsoAcrossAChangeOfSource)
{
    StartPlaying(A);
    std::vector<uint8_t> first = Payload(240, 7), second = Payload(240, 8);
    EXPECT_EQ(Input(A, CODEC_G726, first), 0);
    {
        CZRGuard lock(m_play->m_mutexDevice);
        EXPECT_EQ(m_play->m_g726State.words[1], 4);
    }
    m_play->Start(B, 0);
    EXPECT_EQ(Input(B, CODEC_G726, second), 0);

    // One decoder over both chunks, as if they were one stream.
    G726State g726{};
    InitializeG726(&g726, 32000);
    EXPECT_EQ(Play(2), DecodeChunks(CODEC_G726, {first.data(), second.data()}, g726));
}

TEST_F(PlaybackOnVirtualDevice, WithAllSixHeadersBusyBytesWaitUntilADoneMessageFreesOne)
{
    StartPlaying(A);
    EXPECT_EQ(Input(A, CODEC_PCMA, Payload(2880, 1)), 0);
    std::vector<uint8_t> extra = Payload(480, 2);
    EXPECT_EQ(Input(A, CODEC_PCMA, extra), 0);
    FeedState state = ReadFeedState(*m_play);
    EXPECT_EQ(state.queuedLengths.size(), 6u);
    EXPECT_EQ(state.nStaged, 480u);

    ZRVirtualWaveAdvance(60); // the first header comes back
    ASSERT_TRUE(WaitUntil([&] { return Staged(*m_play) == 0; }));
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT), 6);
    G726State unused{};
    std::vector<int16_t> expected = DecodeChunk(CODEC_PCMA, extra.data(), unused);
    CZRGuard lock(m_play->m_mutexDevice);
    WAVEHDR *pFirst = m_play->m_pWaveHdr[0];
    EXPECT_NE(Flags(pFirst), 0u);
    EXPECT_EQ(memcmp(pFirst->lpData, expected.data(), 960), 0);
}

TEST_F(PlaybackOnVirtualDevice, ADoneNoticeForAHeaderStillQueuedDoesNotFreeIt)
{
    StartPlaying(A);
    EXPECT_EQ(Input(A, CODEC_PCMA, Payload(2880 + 960, 1)), 0); // six busy, two chunks staged
    // A notice that does not belong to the buffer's present queueing, as one of a device that
    // was reset and closed before can arrive, followed by the real one for the first header.
    m_play->PostMessageW(MM_WOM_DONE + 100, reinterpret_cast<uintptr_t>(m_play->m_pWaveHdr[1]), 0, 0);
    ZRVirtualWaveAdvance(60);
    // Once the first header is queued again, both notices have been handled, in order.
    WAVEHDR *pFirst = m_play->m_pWaveHdr[0];
    ASSERT_TRUE(WaitUntil([&] { return (Flags(pFirst) & WHDR_INQUEUE) != 0; }));
    EXPECT_EQ(Staged(*m_play), 480u);
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT), 6);
}

struct StagingCase {
    const char *name;
    std::vector<uint32_t> packets;
    uint32_t nStaged;
};

class StagingLimit : public PlaybackOnVirtualDevice, public ::testing::WithParamInterface<StagingCase> {};

TEST_P(StagingLimit, KeepsUpTo8192BytesAndDiscardsMoreWhole)
{
    StartPlaying(A);
    EXPECT_EQ(Input(A, CODEC_PCM, Payload(6 * 960, 1)), 0); // every header busy
    ASSERT_EQ(ReadFeedState(*m_play).queuedLengths.size(), 6u);
    uint32_t nSeed = 2;
    for (uint32_t nBytes : GetParam().packets)
        EXPECT_EQ(Input(A, CODEC_PCM, Payload(nBytes, nSeed++)), 0);
    EXPECT_EQ(Staged(*m_play), GetParam().nStaged);
}

INSTANTIATE_TEST_SUITE_P(Edge, StagingLimit,
                         ::testing::Values(StagingCase{"ExactlyTheLimitStays", {8191, 1}, 8192},
                                           StagingCase{"OneByteBeyondDiscardsAll", {8192, 1}, 0},
                                           StagingCase{"OnePacketBeyondTheLimitIsDiscarded", {8193}, 0},
                                           StagingCase{"StagingStartsAgainAfterADiscard", {8000, 500, 300}, 300}),
                         [](const ::testing::TestParamInfo<StagingCase> &info) { return std::string(info.param.name); });

struct VolumeCase {
    uint16_t nRequested;
    uint16_t nStored;
    DWORD dwLevel;
};

class VolumeLevels : public PlaybackOnVirtualDevice, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeLevels, WhileOpenSetTheDeviceAndLastUntilItCloses)
{
    const VolumeCase &c = GetParam();
    StartPlaying(A);
    EXPECT_EQ(ZRVirtualWaveGetVolume(), 32767u | 32767u << 16);
    EXPECT_EQ(m_play->SetVolume(c.nRequested), 0);
    EXPECT_EQ(ZRVirtualWaveGetVolume(), c.dwLevel | c.dwLevel << 16);
    EXPECT_EQ(m_play->m_wVolume, 50);

    m_play->Stop(A);
    StartPlaying(B);
    EXPECT_EQ(ZRVirtualWaveGetVolume(), 32767u | 32767u << 16);
}

TEST_P(VolumeLevels, WhileClosedAreStoredAndAppliedAtTheNextOpening)
{
    const VolumeCase &c = GetParam();
    EXPECT_EQ(m_play->SetVolume(c.nRequested), 0);
    EXPECT_EQ(m_play->m_wVolume, c.nStored);
    StartPlaying(A);
    EXPECT_EQ(ZRVirtualWaveGetVolume(), c.dwLevel | c.dwLevel << 16);
}

INSTANTIATE_TEST_SUITE_P(Levels, VolumeLevels,
                         ::testing::Values(VolumeCase{0, 0, 1}, VolumeCase{1, 1, 655}, VolumeCase{50, 50, 32767},
                                           VolumeCase{100, 100, 65535}, VolumeCase{150, 100, 65535}),
                         [](const ::testing::TestParamInfo<VolumeCase> &info) {
                             return "Volume" + std::to_string(info.param.nRequested);
                         });

TEST_F(PlaybackOnVirtualDevice, TheThreadRunsFromTheFirstSourceToTheLast)
{
    EXPECT_EQ(m_play->Start(nullptr, 0), 0);
    EXPECT_FALSE(m_play->IsRunning());

    StartPlaying(A);
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT), 1);
    EXPECT_EQ(m_play->Start(B, 0), 0);
    EXPECT_EQ(Input(B, CODEC_PCMA, Payload(1000, 1)), 0); // two buffers queued, 40 bytes staged
    EXPECT_EQ(m_play->Stop(A), 0);
    EXPECT_TRUE(m_play->IsRunning());

    EXPECT_EQ(m_play->Stop(B), 0);
    EXPECT_FALSE(m_play->IsRunning());
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT), 0);
    EXPECT_FALSE(DeviceOpen(*m_play));
    EXPECT_EQ(Staged(*m_play), 0u);
    for (WAVEHDR *pHeader : m_play->m_pWaveHdr) {
        char *pBlock = pHeader->lpData;
        WAVEHDR cleared{};
        cleared.lpData = pBlock;
        EXPECT_NE(pBlock, nullptr);
        EXPECT_EQ(memcmp(pHeader, &cleared, sizeof(WAVEHDR)), 0);
    }

    EXPECT_EQ(m_play->Switch(A, 1), 0);
    EXPECT_TRUE(m_play->IsRunning());
    ASSERT_TRUE(WaitUntil([&] { return DeviceOpen(*m_play); }));
    EXPECT_EQ(m_play->Switch(B, 0), 0); // never added: A plays on
    EXPECT_TRUE(m_play->IsRunning());
    EXPECT_EQ(m_play->Switch(A, 0), 0);
    EXPECT_FALSE(m_play->IsRunning());
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT), 0);
}

TEST_F(PlaybackOnVirtualDevice, AFailedOpenIsTriedOnceMore)
{
    ZRVirtualWaveFailOpens(ZR_VIRTUAL_OUTPUT, 1, MMSYSERR_ALLOCATED);
    StartPlaying(A);
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT), 1);
}

// Before, the thread gave up on the device after its first two attempts, for the whole run.
TEST_F(PlaybackOnVirtualDevice, WithoutADeviceTheThreadRunsOnAndOpensOneOnceItComes)
{
    ZRVirtualWaveFailOpens(ZR_VIRTUAL_OUTPUT, 1000, MMSYSERR_ALLOCATED);
    EXPECT_EQ(m_play->Start(A, 0), 0);
    EXPECT_TRUE(m_play->IsRunning());
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(Input(A, CODEC_PCMA, Payload(480, i)), 0);
        EXPECT_LE(Staged(*m_play), 8192u);
    }
    ASSERT_TRUE(WaitUntil([&] { return ZRVirtualWaveOpenAttempts(ZR_VIRTUAL_OUTPUT) >= 2; }));
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT), 0);

    // The device is free again during the call (another program let it go, a headset was
    // plugged in): a later attempt takes it, and what was staged meanwhile plays.
    ZRVirtualWaveFailOpens(ZR_VIRTUAL_OUTPUT, 0, MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitUntil([&] { return ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT) > 0; }));
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT), 1);
    m_play->Stop(A);
    EXPECT_FALSE(m_play->IsRunning());
}

// Six refusals in a row: before, each left its header prepared and never done, and with the
// sixth no header was free to play on.
TEST_F(PlaybackOnVirtualDevice, ARefusedWriteFreesTheBufferAndPlaybackGoesOnOnADeviceOpenedAgain)
{
    StartPlaying(A);
    ZRVirtualWaveFailWrites(6, MMSYSERR_NODRIVER);
    const std::vector<uint8_t> bytes = Payload(7 * 480, 1);
    EXPECT_EQ(Input(A, CODEC_PCMA, bytes), 0);
    // Each refused chunk is lost with its device; the seventh plays on the seventh.
    ASSERT_TRUE(WaitUntil([&] { return ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT) == 1 && Staged(*m_play) == 0; }))
        << ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT) << " queued, " << Staged(*m_play) << " bytes staged";
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT), 1);
    FeedState state = ReadFeedState(*m_play);
    EXPECT_EQ(state.queuedLengths, std::vector<DWORD>{960});

    G726State unused{};
    EXPECT_EQ(Play(1), DecodeChunks(CODEC_PCMA, {bytes.data() + 6 * 480}, unused));
    ASSERT_TRUE(WaitUntil([&] { return ReadFeedState(*m_play).queuedLengths.empty(); }));
    const std::vector<uint8_t> later = Payload(6 * 480, 2);
    EXPECT_EQ(Input(A, CODEC_PCMA, later), 0);
    EXPECT_EQ(ReadFeedState(*m_play).queuedLengths.size(), 6u);
}

TEST_F(PlaybackOnVirtualDevice, PlaybackGoesOnByItselfAfterTheDeviceIsLost)
{
    StartPlaying(A);
    EXPECT_EQ(Input(A, CODEC_PCMA, Payload(2880, 1)), 0);
    std::vector<uint8_t> waiting = Payload(480, 2);
    EXPECT_EQ(Input(A, CODEC_PCMA, waiting), 0);

    ZRVirtualWaveLoseDevice(ZR_VIRTUAL_OUTPUT); // all six come back unplayed
    ASSERT_TRUE(WaitUntil([&] { return Staged(*m_play) == 0 && ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT) == 1; }));
    std::vector<uint8_t> later = Payload(960, 3);
    EXPECT_EQ(Input(A, CODEC_PCMA, later), 0);

    G726State unused{};
    EXPECT_EQ(Play(3), DecodeChunks(CODEC_PCMA, {waiting.data(), later.data(), later.data() + 480}, unused));
}

TEST_F(PlaybackOnVirtualDevice, DestroyingTheObjectWhilePlayingClosesTheDevice)
{
    StartPlaying(A);
    m_play->Start(B, 0);
    EXPECT_EQ(Input(B, CODEC_PCMA, Payload(1500, 1)), 0);
    m_play.reset();
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT), 0);
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT), 0);
}

} // namespace
