// Live capture on the virtual input device's stepped clock: a buffer completes only when a test
// says so, with the byte count it chooses, so packet counts and staged remainders are exact.
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaptureProbe.h"
#include "ZRAudio/IZRAudio.h"
#include "ZRAudioRegistry.h"
#include "ZRBase/ZRCodec.h"
#include "platform/ZRVirtualWave.h"
#include "win/AudioCap.h"

using namespace capture_test;

namespace {

constexpr uint32_t kDataMessage = MM_WIM_DATA + WAVE_MSG_OFFSET;
constexpr uint32_t kCloseMessage = MM_WIM_CLOSE + WAVE_MSG_OFFSET;

// The whole line, as log readers match it: the capture's source file named as the build names
// it, relative to the tree.
const std::string kCloseLine = "src/core/ZRAudio/win/AudioCap.cpp====>(Func = IAudioCap::OnThread, line = 66)\n";

// Samples that differ from buffer to buffer and cover both signs and all magnitudes, so that a
// byte taken from the wrong place or encoded with the wrong law shows.
std::vector<int16_t> MakeInput(size_t nSamples)
{
    std::vector<int16_t> samples(nSamples);
    uint32_t x = 12345;
    for (size_t i = 0; i < nSamples; ++i) {
        x = x * 1103515245u + 12345u;
        const int shift = static_cast<int>(i % 15);
        samples[i] = static_cast<int16_t>(static_cast<int32_t>(x >> 16) >> shift);
    }
    return samples;
}

class CaptureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZRWaveSetBackend("virtual"); }

    void SetUp() override
    {
        ZRVirtualWaveReset();
        m_input = MakeInput(480 * 64);
        ZRVirtualWavePushInput(m_input.data(), m_input.size());
    }

    void TearDown() override
    {
        if (m_pCapture)
            Destroy();
        EXPECT_EQ(g_pAudioCap, nullptr);
        ZRVirtualWaveReset();
    }

    void Create()
    {
        m_pCapture = static_cast<IAudioCap *>(ZRAudioGetInterface("IZRAudioCapture"));
        ASSERT_NE(m_pCapture, nullptr);
        ASSERT_EQ(m_pCapture->Attach(&m_sink, PacketSink::Handler()), 0);
    }

    void Destroy()
    {
        EXPECT_EQ(m_pCapture->Release(), 0);
        m_pCapture = nullptr;
    }

    static bool Recording()
    {
        return ZRVirtualWaveOpenCount(ZR_VIRTUAL_INPUT) == 1 && ZRVirtualWaveQueued(ZR_VIRTUAL_INPUT) == 6;
    }

    // One buffer completes with `nBytes`; returns once the capture thread has queued it again,
    // which it does after the buffer's packets have been committed.
    void Record(DWORD nBytes)
    {
        ASSERT_EQ(ZRVirtualWaveCompleteInput(nBytes), 0);
        ASSERT_TRUE(WaitUntil(Recording)) << "the buffer was not queued again";
        m_nConsumed += nBytes;
    }

    // After the close step of a device printed its `nLines`: the device opened next (the
    // `nOpens`th open) records, and each of `nBuffers` buffers comes back once and gives one
    // packet after the `nPackets` had before, while nothing closes it or opens another.
    void ExpectSuccessorRecords(CPrintLines &lines, size_t nLines, size_t nPackets, int nBuffers, int nOpens = 1)
    {
        const auto successorRecording = [nOpens] {
            return ZRVirtualWaveOpenCount(ZR_VIRTUAL_INPUT) == nOpens && ZRVirtualWaveQueued(ZR_VIRTUAL_INPUT) == 6;
        };
        ASSERT_TRUE(lines.WaitForCount(nLines));
        ASSERT_TRUE(WaitUntil(successorRecording));
        ZRWaveWaitCallbacks();
        for (int i = 0; i < nBuffers; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(ZRVirtualWaveCompleteInput(960), 0);
            ASSERT_TRUE(WaitUntil(successorRecording)) << ZRVirtualWaveQueued(ZR_VIRTUAL_INPUT) << " buffers queued";
            EXPECT_EQ(m_sink.Count(), nPackets + 1 + i);
        }
        EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_INPUT), nOpens);
        EXPECT_EQ(lines.Lines().size(), nLines);
    }

    // What a buffer of `nBytes` recorded next must add to the staging buffer under `wCodec`,
    // from the pushed input as the device hands it out byte by byte.
    std::vector<uint8_t> Expected(uint16_t wCodec, size_t nFrom, DWORD nBytes) const
    {
        const uint8_t *raw = reinterpret_cast<const uint8_t *>(m_input.data()) + nFrom;
        const size_t nSamples = nBytes / 2;
        std::vector<int16_t> samples(nSamples);
        if (nSamples)
            memcpy(samples.data(), raw, 2 * nSamples);
        std::vector<uint8_t> out;
        if (wCodec == CODEC_PCM) {
            out.assign(raw, raw + 2 * nSamples);
        } else {
            out.resize(nSamples);
            if (wCodec == CODEC_PCMA)
                EncodeAudioPCMA(samples.data(), static_cast<int>(nSamples), out.data());
            else
                EncodeAudioPCMU(samples.data(), static_cast<int>(nSamples), out.data());
        }
        return out;
    }

    std::vector<uint8_t> Staged() const
    {
        const CZRString &staging = m_pCapture->m_strStaging;
        return std::vector<uint8_t>(staging.m_pData, staging.m_pData + staging.m_nLength);
    }

    std::vector<int16_t> m_input;
    size_t m_nConsumed = 0;  // bytes of m_input recorded so far
    PacketSink m_sink;
    IAudioCap *m_pCapture = nullptr;
};

void ExpectAudioPacket(const SeenPacket &packet, IAudioCap *pCapture, uint8_t nCodec)
{
    EXPECT_EQ(packet.pSender, static_cast<CZRObject *>(static_cast<IZRAudioCapture *>(pCapture)));
    EXPECT_EQ(packet.nEvent, EVENT_AUDIO_FRAME);
    EXPECT_EQ(packet.pParam2, nullptr);
    EXPECT_EQ(packet.nType, FRAME_TYPE_AUDIO);
    EXPECT_EQ(packet.nCodec, nCodec);
    EXPECT_EQ(packet.nFreq, 8000);
    EXPECT_EQ(packet.nChannels, 1);
    EXPECT_EQ(packet.nLength, 480u);
    EXPECT_EQ(packet.nPacketSize, 500u);
}

// ---- Full buffers, per codec ----

struct FullBufferCase {
    const char *name;
    uint32_t nSetCodec;  // what the host passes to SetCodec
    uint16_t wEncoding;  // how the bytes must be encoded
    size_t nPacketsPerBuffer;
};

class CaptureFullBufferTest : public CaptureTest, public ::testing::WithParamInterface<FullBufferCase> {};

TEST_P(CaptureFullBufferTest, EveryFullBufferBecomesWholePacketsWithNothingLeftStaged)
{
    const FullBufferCase &c = GetParam();
    Create();
    ASSERT_TRUE(WaitUntil(Recording));
    EXPECT_EQ(m_pCapture->SetCodec(c.nSetCodec), 0);

    const uint64_t nBefore = CPacket::Now();
    std::vector<uint8_t> expected;
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> part = Expected(c.wEncoding, m_nConsumed, 960);
        expected.insert(expected.end(), part.begin(), part.end());
        Record(960);
        EXPECT_EQ(m_sink.Count(), (i + 1) * c.nPacketsPerBuffer);
        EXPECT_EQ(m_pCapture->m_strStaging.m_nLength, 0u);
    }
    const uint64_t nAfter = CPacket::Now();

    const std::vector<SeenPacket> packets = m_sink.Take();
    ASSERT_EQ(packets.size(), 3 * c.nPacketsPerBuffer);
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectAudioPacket(packets[i], m_pCapture, static_cast<uint8_t>(c.wEncoding));
        EXPECT_GE(packets[i].nTimeUs, nBefore);
        EXPECT_LE(packets[i].nTimeUs, nAfter);
        const std::vector<uint8_t> want(expected.begin() + 480 * i, expected.begin() + 480 * (i + 1));
        EXPECT_EQ(packets[i].payload, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, CaptureFullBufferTest,
                         ::testing::Values(FullBufferCase{"ALaw", CODEC_PCMA, CODEC_PCMA, 1},
                                           FullBufferCase{"MuLaw", CODEC_PCMU, CODEC_PCMU, 1},
                                           FullBufferCase{"LinearPcm", CODEC_PCM, CODEC_PCM, 2},
                                           // Only the low 16 bits of the id count.
                                           FullBufferCase{"ALawAbove16Bits", 0x10004, CODEC_PCMA, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Partial and odd-sized buffers ----

struct PartialCase {
    const char *name;
    uint16_t wCodec;
    std::vector<DWORD> recorded;  // bytes of each buffer, in order
    size_t nPackets;
    uint32_t nStaged;
};

class CapturePartialBufferTest : public CaptureTest, public ::testing::WithParamInterface<PartialCase> {};

TEST_P(CapturePartialBufferTest, WholeSamplesAreStagedAndEveryFull480BytesGoOut)
{
    const PartialCase &c = GetParam();
    Create();
    ASSERT_TRUE(WaitUntil(Recording));
    m_pCapture->SetCodec(c.wCodec);

    std::vector<uint8_t> expected;
    for (DWORD nBytes : c.recorded) {
        const std::vector<uint8_t> part = Expected(c.wCodec, m_nConsumed, nBytes);
        expected.insert(expected.end(), part.begin(), part.end());
        Record(nBytes);
    }

    const std::vector<SeenPacket> packets = m_sink.Take();
    EXPECT_EQ(packets.size(), c.nPackets);
    EXPECT_EQ(m_pCapture->m_strStaging.m_nLength, c.nStaged);
    // Sent and staged bytes together are the recorded stream, in order, none twice.
    std::vector<uint8_t> seen;
    for (const SeenPacket &packet : packets)
        seen.insert(seen.end(), packet.payload.begin(), packet.payload.end());
    const std::vector<uint8_t> staged = Staged();
    seen.insert(seen.end(), staged.begin(), staged.end());
    EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CapturePartialBufferTest,
    ::testing::Values(PartialCase{"EmptyALaw", CODEC_PCMA, {0}, 0, 0},
                      PartialCase{"OneByteALaw", CODEC_PCMA, {1}, 0, 0},
                      PartialCase{"OneByteMuLaw", CODEC_PCMU, {1}, 0, 0},
                      PartialCase{"EmptyPcm", CODEC_PCM, {0}, 0, 0},
                      PartialCase{"OneBytePcm", CODEC_PCM, {1}, 0, 0},
                      // The odd last byte stays out: 958 bytes, one packet, 478 left.
                      PartialCase{"OddPcm", CODEC_PCM, {959}, 1, 478},
                      PartialCase{"ShortALaw", CODEC_PCMA, {400}, 0, 200},
                      PartialCase{"ShortThenFullALaw", CODEC_PCMA, {400, 960}, 1, 200},
                      PartialCase{"ShortThenFullMuLaw", CODEC_PCMU, {400, 960}, 1, 200},
                      PartialCase{"ShortThenFullPcm", CODEC_PCM, {400, 960}, 2, 400},
                      PartialCase{"ManyShortALaw", CODEC_PCMA, {320, 320, 320, 320}, 1, 160}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Enable flag and codec changes ----

TEST_F(CaptureTest, DisabledCaptureKeepsBuffersCyclingAndStagedBytesForTheNextPacket)
{
    Create();
    ASSERT_TRUE(WaitUntil(Recording));
    const std::vector<uint8_t> first = Expected(CODEC_PCMA, m_nConsumed, 400);
    Record(400);
    ASSERT_EQ(Staged(), first);

    EXPECT_EQ(m_pCapture->SetEnable(0), 0);
    Record(960);
    Record(960);
    EXPECT_EQ(m_sink.Count(), 0u);
    EXPECT_EQ(Staged(), first);

    EXPECT_EQ(m_pCapture->SetEnable(1), 0);
    const std::vector<uint8_t> next = Expected(CODEC_PCMA, m_nConsumed, 960);
    Record(960);
    const std::vector<SeenPacket> packets = m_sink.Take();
    ASSERT_EQ(packets.size(), 1u);
    std::vector<uint8_t> want = first;
    want.insert(want.end(), next.begin(), next.begin() + 280);
    EXPECT_EQ(packets[0].payload, want);
    EXPECT_EQ(Staged(), std::vector<uint8_t>(next.begin() + 280, next.end()));
}

TEST_F(CaptureTest, CodecsItCannotEncodeEmptyTheStagingBufferUntilAnEncodableOneIsSet)
{
    Create();
    ASSERT_TRUE(WaitUntil(Recording));
    Record(400);
    ASSERT_EQ(m_pCapture->m_strStaging.m_nLength, 200u);

    // The change itself leaves the staged bytes alone; the next buffer drops them.
    EXPECT_EQ(m_pCapture->SetCodec(CODEC_G726), 0);
    EXPECT_EQ(m_pCapture->m_strStaging.m_nLength, 200u);
    Record(960);
    EXPECT_EQ(m_pCapture->m_strStaging.m_nLength, 0u);

    // The low 8 bits say A-law, the 16 bits that count do not.
    EXPECT_EQ(m_pCapture->SetCodec(0x104), 0);
    EXPECT_EQ(m_pCapture->m_wCodec, 0x104);
    Record(400);
    Record(960);
    EXPECT_EQ(m_pCapture->m_strStaging.m_nLength, 0u);
    EXPECT_EQ(m_sink.Count(), 0u);

    struct Step {
        uint32_t nSetCodec;
        uint8_t nPacketCodec;
        uint16_t wEncoding;
    };
    for (const Step &step : {Step{CODEC_PCMA, 4, CODEC_PCMA}, Step{CODEC_PCMU, 5, CODEC_PCMU},
                             Step{0x10005, 5, CODEC_PCMU}, Step{CODEC_PCMA, 4, CODEC_PCMA}}) {
        SCOPED_TRACE(step.nSetCodec);
        m_pCapture->SetCodec(step.nSetCodec);
        const std::vector<uint8_t> want = Expected(step.wEncoding, m_nConsumed, 960);
        Record(960);
        const std::vector<SeenPacket> packets = m_sink.Take();
        ASSERT_EQ(packets.size(), 1u);
        ExpectAudioPacket(packets[0], m_pCapture, step.nPacketCodec);
        EXPECT_EQ(packets[0].payload, want);
    }
}

TEST_F(CaptureTest, StartStopAndSetOptionChangeNothingAndTheThreadRunsOn)
{
    Create();
    ASSERT_TRUE(WaitUntil(Recording));
    EXPECT_EQ(m_pCapture->Start(1, 2, 0xFFFFFFFFu, 0), 0);
    EXPECT_EQ(m_pCapture->Stop(), 0);
    EXPECT_EQ(m_pCapture->SetOption(7), ERR_NOT_SUPPORTED);
    EXPECT_NE(m_pCapture->IsRunning(), 0);
    Record(960);
    EXPECT_EQ(m_sink.Count(), 1u);
}

// ---- Devices coming and going ----

TEST_F(CaptureTest, FailedOpensAreRetriedUntilADeviceOpens)
{
    // Each turn tries device 0 and then the mapper: five turns fail, the sixth opens.
    ZRVirtualWaveFailOpens(ZR_VIRTUAL_INPUT, 10, MMSYSERR_ALLOCATED);
    CPrintLines lines;
    Create();
    ASSERT_TRUE(WaitUntil(Recording));
    Record(960);
    EXPECT_EQ(m_sink.Count(), 1u);
    EXPECT_TRUE(lines.Lines().empty()) << "a failed open is not reported";
}

TEST_F(CaptureTest, RecordingStartsWithoutAnyHostCallWhenADeviceAppears)
{
    ZRVirtualWaveSetPresent(ZR_VIRTUAL_INPUT, FALSE);
    Create();
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_INPUT), 0);
    ZRVirtualWaveSetPresent(ZR_VIRTUAL_INPUT, TRUE);
    ASSERT_TRUE(WaitUntil(Recording));
    Record(960);
    EXPECT_EQ(m_sink.Count(), 1u);
}

TEST_F(CaptureTest, ACloseMessageClosesTheOpenDeviceClearsTheHeadersAndTheNextTurnReopens)
{
    CPrintLines lines;
    Create();
    ASSERT_TRUE(WaitUntil(Recording));
    Record(400);

    // Absent for a while, so that the closed state can be looked at before a device returns.
    ZRVirtualWaveSetPresent(ZR_VIRTUAL_INPUT, FALSE);
    ZRVirtualWaveLoseDevice(ZR_VIRTUAL_INPUT);
    // One line for the device's close message, one for the message of the thread's own close.
    ASSERT_TRUE(lines.WaitForCount(2));
    ASSERT_TRUE(WaitUntil([] { return ZRVirtualWaveOpenCount(ZR_VIRTUAL_INPUT) == 0; }));
    for (const std::string &line : lines.Lines())
        EXPECT_EQ(line, kCloseLine);
    for (const WAVEHDR *header : m_pCapture->m_pWaveHdr) {
        EXPECT_NE(header->lpData, nullptr);
        EXPECT_EQ(header->dwBufferLength, 0u);
        EXPECT_EQ(header->dwBytesRecorded, 0u);
        EXPECT_EQ(header->dwFlags, 0u);
    }
    // The staged bytes belong to the stream, not to the device.
    EXPECT_EQ(m_pCapture->m_strStaging.m_nLength, 200u);

    ZRVirtualWaveSetPresent(ZR_VIRTUAL_INPUT, TRUE);
    ASSERT_TRUE(WaitUntil(Recording));
    Record(960);
    EXPECT_EQ(m_sink.Count(), 1u);
    EXPECT_EQ(lines.Lines().size(), 2u);
}

TEST_F(CaptureTest, ACloseMessageWithoutAnOpenDeviceOnlyWritesTheLine)
{
    ZRVirtualWaveSetPresent(ZR_VIRTUAL_INPUT, FALSE);
    CPrintLines lines;
    Create();
    m_pCapture->PostMessageW(kCloseMessage, 0, 0, 0);
    ASSERT_TRUE(lines.WaitForCount(1));
    EXPECT_EQ(lines.Lines(), std::vector<std::string>{kCloseLine});
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_INPUT), 0);

    // Nothing was left waiting: a device that appears now is opened and used.
    ZRVirtualWaveSetPresent(ZR_VIRTUAL_INPUT, TRUE);
    ASSERT_TRUE(WaitUntil(Recording));
    Record(960);
    EXPECT_EQ(m_sink.Count(), 1u);
}

TEST_F(CaptureTest, DataMessagesWithoutAHeaderOrADeviceAreDropped)
{
    ZRVirtualWaveSetPresent(ZR_VIRTUAL_INPUT, FALSE);
    CPrintLines lines;
    Create();
    m_pCapture->PostMessageW(kDataMessage, reinterpret_cast<uintptr_t>(m_pCapture->m_pWaveHdr[0]), 0, 0);
    // The line of a close message behind it tells that the thread has taken the data message.
    m_pCapture->PostMessageW(kCloseMessage, 0, 0, 0);
    ASSERT_TRUE(lines.WaitForCount(1));
    ZRVirtualWaveSetPresent(ZR_VIRTUAL_INPUT, TRUE);
    ASSERT_TRUE(WaitUntil(Recording));
    m_pCapture->PostMessageW(kDataMessage, 0, 0, 0);
    Record(960);
    EXPECT_EQ(m_sink.Count(), 1u);
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_INPUT), 6);
}

// The close step runs while data messages of the same device wait behind it in the queue, and
// its own reset and close add more. None of them may reach the device opened next: a data
// message would queue a header that is queued there already, a close message would close it.
TEST_F(CaptureTest, StaleMessagesOfAClosedDeviceNeitherCloseTheNewOneNorQueueAHeaderTwice)
{
    CPrintLines lines;
    Create();
    ASSERT_TRUE(WaitUntil(Recording));

    // Hold the thread inside the commit of a packet while messages line up behind it.
    m_sink.Hold(true);
    ASSERT_EQ(ZRVirtualWaveCompleteInput(960), 0);
    ASSERT_TRUE(m_sink.WaitForCount(1));
    m_pCapture->PostMessageW(kCloseMessage, 0, 0, 0);
    ASSERT_EQ(ZRVirtualWaveCompleteInput(960), 0);
    ASSERT_EQ(ZRVirtualWaveCompleteInput(960), 0);
    m_sink.Hold(false);

    // The injected close and the message of the thread's own close; then every buffer of the
    // new device comes back once and gives one packet after the one held, and nothing closes it.
    ExpectSuccessorRecords(lines, 2, 1, 12);
}

// The real path of a lost device: its close message, then the data messages of the reset and
// the message of the thread's own close, while a device is present to open again at once.
TEST_F(CaptureTest, StaleMessagesOfALostDeviceDoNotDisturbItsSuccessor)
{
    CPrintLines lines;
    Create();
    ASSERT_TRUE(WaitUntil(Recording));
    Record(960);

    ZRVirtualWaveLoseDevice(ZR_VIRTUAL_INPUT);
    ExpectSuccessorRecords(lines, 2, 1, 8);
}

// A close that fails sends no close message, but each buffer its reset handed back still sends
// a data message, and the thread gives up the handle all the same. Only the count of those
// messages keeps the thread from opening the next device before they have come: one taken
// after would queue on the new device a header that is queued there already.
TEST_F(CaptureTest, DataMessagesOfADeviceWhoseCloseFailedDoNotReachItsSuccessor)
{
    CPrintLines lines;
    Create();
    ASSERT_TRUE(WaitUntil(Recording));
    Record(960);
    const HWAVEIN hFailed = m_pCapture->m_hWaveIn;

    ZRVirtualWaveFailCloses(ZR_VIRTUAL_INPUT, 1, MMSYSERR_ERROR);
    ZRVirtualWaveLoseDevice(ZR_VIRTUAL_INPUT);
    // The lost device's close message alone: the thread's own close failed. The successor is
    // the second device opened.
    ASSERT_NO_FATAL_FAILURE(ExpectSuccessorRecords(lines, 1, 1, 12, 2));

    // The device given up is still open and would call back into the capture object after it
    // is gone; its close now reaches the capture as a close message, as any would.
    EXPECT_EQ(waveInClose(hFailed), MMSYSERR_NOERROR);
}

// ---- Destruction ----

TEST_F(CaptureTest, DestroyingTheObjectClosesItsDeviceAndStopsTheThread)
{
    CPrintLines lines;
    Create();
    ASSERT_TRUE(WaitUntil(Recording));
    Record(400);
    Destroy();
    EXPECT_EQ(g_pAudioCap, nullptr);
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_INPUT), 0);
    // The end of the thread closes the device without the close diagnostic.
    ZRWaveWaitCallbacks();
    EXPECT_TRUE(lines.Lines().empty());
}

TEST_F(CaptureTest, DestroyingTheObjectWithoutADeviceClosesNothing)
{
    ZRVirtualWaveSetPresent(ZR_VIRTUAL_INPUT, FALSE);
    CPrintLines lines;
    Create();
    Destroy();
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_INPUT), 0);
    ZRWaveWaitCallbacks();
    EXPECT_TRUE(lines.Lines().empty());
}

TEST_F(CaptureTest, DestroyingTheObjectWhileBuffersCompleteInRealTimeLeavesNoCallbackBehind)
{
    ZRVirtualWaveSetClock(ZR_VIRTUAL_REALTIME);
    Create();
    ASSERT_TRUE(m_sink.WaitForCount(2));
    Destroy();
    // A callback of the closed device still on its way would now reach freed memory.
    ZRWaveWaitCallbacks();
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_INPUT), 0);
}

} // namespace
