// Capture and playback through the system's wave API, as a Windows host uses the DLL. Run by
// CTest with a private PulseAudio server behind wine's audio driver: one null sink, whose
// monitor is the default input, so what the playback object plays comes back to the capture
// object. The played sweep must be found in the recording, whatever the delay.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioDll.h"
#include "ZRCodec.h"

namespace {

using zrwin::CAudioDll;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 8000;
constexpr int kPacketSamples = 480; // 60 ms, one wave buffer of the playback object
// 1.8 s: long enough that a sweep segment of one second lies well inside it.
constexpr int kSweepSamples = 30 * kPacketSamples;
// Packets handed in ahead of real time: 240 ms of sound queued, so that a busy machine that
// delays this thread does not starve the device; the playback object queues up to six.
constexpr int kLeadPackets = 4;
// Wine's audio path and the server add some hundreds of milliseconds; the recording runs on
// for this long after the last sample has been handed in.
constexpr int kTailSamples = 2 * kRate;
// Nothing near this happens on a healthy machine; it bounds a run whose device never opens.
constexpr auto kWaitLimit = std::chrono::seconds(20);

// Decoded capture packets, in the order they came.
class CRecorder : public CZRObject {
public:
    explicit CRecorder(uint16_t wCodec) : m_wCodec(wCodec) {}

    int OnPacket(CZRObject *, uint32_t nEvent, void *pParam1, void *pParam2)
    {
        const auto *pPacket = static_cast<const CPacket *>(pParam1);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (nEvent != EVENT_AUDIO_FRAME || !pPacket || pParam2 || pPacket->FrameGetType() != FRAME_TYPE_AUDIO ||
            pPacket->FrameGetCodec() != m_wCodec || pPacket->FrameGetFreq() != kRate ||
            pPacket->FrameGetChannum() != 1 || pPacket->FrameGetLength() != 480) {
            ++m_nMalformed;
        } else {
            const uint8_t *pData = pPacket->FrameGetData();
            const size_t nAt = m_samples.size();
            if (m_wCodec == CODEC_PCM) {
                m_samples.resize(nAt + 240);
                memcpy(m_samples.data() + nAt, pData, 480);
            } else {
                m_samples.resize(nAt + 480);
                (m_wCodec == CODEC_PCMA ? DecodeAudioPCMA : DecodeAudioPCMU)(pData, 480, m_samples.data() + nAt);
            }
        }
        m_cv.notify_all();
        return 0;
    }

    // Waits until at least `nSamples` have been recorded.
    bool WaitFor(size_t nSamples)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, kWaitLimit, [&] { return m_samples.size() >= nSamples; });
    }
    size_t Recorded()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples.size();
    }
    std::vector<int16_t> Samples()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples;
    }
    int Malformed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nMalformed;
    }

private:
    const uint16_t m_wCodec;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<int16_t> m_samples;
    int m_nMalformed = 0;
};

// A linear sweep from 300 Hz to 3 kHz at a quarter of full scale: tonal, which ADPCM follows
// closely, and never periodic, so it lines up with its recording at one delay only.
std::vector<int16_t> Sweep()
{
    std::vector<int16_t> samples(kSweepSamples);
    const double f0 = 300, f1 = 3000, seconds = double(kSweepSamples) / kRate;
    for (int i = 0; i < kSweepSamples; ++i) {
        const double t = double(i) / kRate;
        const double phase = 2 * std::numbers::pi * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
        samples[i] = static_cast<int16_t>(lround(8192 * sin(phase)));
    }
    return samples;
}

// The best normalised correlation of `segment` with any stretch of `recording`: 1 for an exact
// copy at any level, near 0 for unrelated sound or silence.
double BestCorrelation(const std::vector<int16_t> &segment, const std::vector<int16_t> &recording)
{
    if (recording.size() < segment.size())
        return 0;
    double segmentEnergy = 0;
    for (int16_t s : segment)
        segmentEnergy += double(s) * s;
    const size_t n = segment.size();
    double windowEnergy = 0;
    for (size_t i = 0; i < n; ++i)
        windowEnergy += double(recording[i]) * recording[i];
    double best = 0;
    for (size_t lag = 0;; ++lag) {
        int64_t dot = 0;
        for (size_t i = 0; i < n; ++i)
            dot += int32_t(segment[i]) * recording[lag + i];
        if (windowEnergy > 0)
            best = std::max(best, double(dot) / sqrt(segmentEnergy * windowEnergy));
        if (lag + n >= recording.size())
            break;
        windowEnergy += double(recording[lag + n]) * recording[lag + n] - double(recording[lag]) * recording[lag];
    }
    return best;
}

// The sweep as packets of the playback codec, 60 ms each.
std::vector<std::vector<uint8_t>> Encode(const std::vector<int16_t> &samples, uint16_t wCodec)
{
    std::vector<std::vector<uint8_t>> packets;
    G726State g726{};
    InitializeG726(&g726, 32000);
    for (size_t at = 0; at + kPacketSamples <= samples.size(); at += kPacketSamples) {
        const int16_t *pPcm = samples.data() + at;
        std::vector<uint8_t> bytes;
        switch (wCodec) {
        case CODEC_PCM:
            bytes.resize(2 * kPacketSamples);
            memcpy(bytes.data(), pPcm, bytes.size());
            break;
        case CODEC_PCMA:
        case CODEC_PCMU:
            bytes.resize(kPacketSamples);
            (wCodec == CODEC_PCMA ? EncodeAudioPCMA : EncodeAudioPCMU)(pPcm, kPacketSamples, bytes.data());
            break;
        case CODEC_G726:
            bytes.resize(kPacketSamples / 2);
            EncodeG726(&g726, bytes.data(), pPcm, kPacketSamples);
            break;
        }
        packets.push_back(std::move(bytes));
    }
    return packets;
}

struct LoopCase {
    const char *name;
    uint16_t wPlayCodec;
    uint16_t wCaptureCodec;
    double minCorrelation; // G.711 and G.726 add quantisation noise
};

class WaveLoopbackTest : public ::testing::TestWithParam<LoopCase> {
protected:
    static void SetUpTestSuite() { s_pDll = new CAudioDll(); }
    static void TearDownTestSuite()
    {
        delete s_pDll;
        s_pDll = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_pDll->Loaded()) << "cannot load ZRAudio.dll: error " << GetLastError(); }

    static CAudioDll *s_pDll;
};

CAudioDll *WaveLoopbackTest::s_pDll = nullptr;

// Gives everything back however the test ends, so that a failed step leaves no handler of
// this stack frame attached to a live capture object.
struct CSession {
    IZRAudioCapture *pCapture = nullptr;
    IZRAudioPlay *pPlay = nullptr;
    CRecorder *pRecorder = nullptr;
    void *pSource = nullptr;

    ~CSession()
    {
        if (pPlay) {
            pPlay->Stop(pSource);
            pPlay->Release();
        }
        if (pCapture) {
            pCapture->Detach(pRecorder, ZR_HANDLER(&CRecorder::OnPacket));
            pCapture->Release();
        }
    }
};

TEST_P(WaveLoopbackTest, WhatPlaybackPlaysComesBackThroughCapture)
{
    const LoopCase &c = GetParam();
    CRecorder recorder(c.wCaptureCodec);
    int source = 0;
    CSession session;
    session.pRecorder = &recorder;
    session.pSource = &source;
    session.pCapture = static_cast<IZRAudioCapture *>(s_pDll->Get("IZRAudioCapture"));
    session.pPlay = static_cast<IZRAudioPlay *>(s_pDll->Get("IZRAudioPlay"));
    ASSERT_NE(session.pCapture, nullptr);
    ASSERT_NE(session.pPlay, nullptr);
    ASSERT_EQ(session.pCapture->SetCodec(c.wCaptureCodec), 0);
    ASSERT_EQ(session.pCapture->Attach(&recorder, ZR_HANDLER(&CRecorder::OnPacket)), 0);
    // Stored while the device is closed, applied at opening: full level, so nothing is lost.
    ASSERT_EQ(session.pPlay->SetVolume(100), 0);
    ASSERT_EQ(session.pPlay->Start(&source, 0), 0);
    // Both devices open meanwhile; the input is open once the (silent) monitor delivers. The
    // first opening in a process also brings up wine's audio driver, which takes long enough
    // that packets handed in before it would overflow the playback's staging buffer.
    ASSERT_TRUE(recorder.WaitFor(4 * kPacketSamples)) << "the capture object recorded nothing";

    const std::vector<int16_t> sweep = Sweep();
    // Handed in at the pace of a live source, a few packets ahead.
    const auto start = Clock::now();
    int nPacket = 0;
    for (const std::vector<uint8_t> &bytes : Encode(sweep, c.wPlayCodec)) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(60) * std::max(0, nPacket++ - kLeadPackets));
        CPacket *pPacket = CPacket::Acquire(static_cast<uint32_t>(bytes.size()), 0);
        ASSERT_NE(pPacket, nullptr);
        pPacket->FrameInit();
        pPacket->FrameSetType(FRAME_TYPE_AUDIO);
        pPacket->FrameSetCodec(static_cast<uint8_t>(c.wPlayCodec));
        pPacket->FrameSetFreq(kRate);
        memcpy(pPacket->FrameGetData(), bytes.data(), bytes.size());
        pPacket->FrameSetLength(static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(session.pPlay->InputData(&source, pPacket), 0);
        pPacket->Release();
    }
    EXPECT_TRUE(recorder.WaitFor(recorder.Recorded() + kTailSamples));

    EXPECT_EQ(recorder.Malformed(), 0);
    // The middle second: the codec's start-up and the first packets stay out of it.
    const auto first = sweep.begin() + 6 * kPacketSamples;
    const std::vector<int16_t> segment(first, first + kRate);
    const double correlation = BestCorrelation(segment, recorder.Samples());
    printf("  correlation of the played sweep with the recording: %.4f\n", correlation);
    EXPECT_GE(correlation, c.minCorrelation) << "the sweep is not in the recording";
}

const LoopCase kCases[] = {
    {"PcmToPcm", CODEC_PCM, CODEC_PCM, 0.99},
    {"AlawToAlaw", CODEC_PCMA, CODEC_PCMA, 0.98},
    {"UlawToUlaw", CODEC_PCMU, CODEC_PCMU, 0.98},
    {"G726ToPcm", CODEC_G726, CODEC_PCM, 0.95},
};

INSTANTIATE_TEST_SUITE_P(Codecs, WaveLoopbackTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LoopCase> &info) { return std::string(info.param.name); });

} // namespace
