// Capture and playback through the system's wave API, as a Windows host uses the DLL. Run by
// CTest with a private PulseAudio server behind wine's audio driver: one null sink, whose
// monitor is the default input, so what the playback object plays comes back to the capture
// object. The played sweep must be found in the recording, whatever the delay and whatever
// silence a busy machine inserts.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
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

#include "testkit/ModuleLoader.h"
#include "ZRBase/ZRCodec.h"

namespace {

using zrtest::CModuleLoader;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 8000;
constexpr int kPacketSamples = 480; // 60 ms, one wave buffer of the playback object
// 1.8 s: long enough that a sweep segment of one second lies well inside it.
constexpr int kSweepSamples = 30 * kPacketSamples;
// Packets handed in ahead of real time: 240 ms of sound queued, so that a busy machine that
// delays this thread does not starve the device; the playback object queues up to six.
constexpr int kLeadPackets = 4;
// The recording is complete once this much silence follows the sweep.
constexpr int kTailSamples = kRate / 4;
// Nothing near this happens on a healthy machine, however loaded; it bounds a run whose device
// never opens or whose sound never comes back.
constexpr auto kWaitLimit = std::chrono::seconds(30);
// Above the idle monitor's silence (0, or ±8 through A-law) and below the sweep's level.
constexpr int kLoud = 1024;
constexpr int kQuiet = 64;
// The sweep crosses zero within a sample or two; this many quiet samples in a row are a gap.
constexpr size_t kGapSamples = 8;
// A piece of sound between two gaps this long or longer is lined up with the sweep on its own.
constexpr size_t kMinPieceSamples = 40;
// At most this much sweep may go missing beside one gap, and in all.
constexpr size_t kMaxLostSamples = kPacketSamples;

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
        return WaitUntil([nSamples](const std::vector<int16_t> &samples) { return samples.size() >= nSamples; });
    }
    // Waits until `heard` holds for what has been recorded, checked at every packet.
    template <typename Predicate>
    bool WaitUntil(Predicate heard)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, kWaitLimit, [&] { return heard(m_samples); });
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

// What came back. On a busy machine wine's audio path can run dry for some milliseconds: the
// null sink then plays silence, which lands inside the recorded sweep and shifts all that
// follows, so no single alignment matches the whole played stretch; now and then the capture
// side also drops a period beside such a gap. The sweep itself is never quiet for kGapSamples in
// a row, so the recording is split at such gaps into pieces, and each piece is lined up with the
// sweep on its own, searching on from where the piece before it ended. Every piece must be a
// faithful copy of the sweep, in order; sound lost beside gaps is reported and bounded, sound
// changed or lost without a gap still fails.
struct CPiece {
    size_t nAt, nLength; // in the recording
};

struct CHeard {
    size_t nRecorded = 0;
    size_t nFirstLoud = 0, nEndLoud = 0; // in the recording; equal when nothing loud was heard
    int nPeak = 0;
    std::vector<CPiece> pieces; // the loud span, less the gaps
    size_t nGapSamples = 0;

    // The loud span less the gaps: the length of sweep heard.
    size_t SweepHeard() const { return nEndLoud - nFirstLoud - nGapSamples; }
    std::string Describe() const
    {
        char text[256];
        snprintf(text, sizeof text,
                 "%.2f s recorded, peak %d, sound from %.1f ms to %.1f ms: %.1f ms of sweep with %zu gaps of "
                 "silence totalling %.1f ms",
                 double(nRecorded) / kRate, nPeak, 1000.0 * double(nFirstLoud) / kRate,
                 1000.0 * double(nEndLoud) / kRate, 1000.0 * double(SweepHeard()) / kRate,
                 pieces.empty() ? 0 : pieces.size() - 1, 1000.0 * double(nGapSamples) / kRate);
        return text;
    }
};

CHeard Hear(const std::vector<int16_t> &recording)
{
    CHeard heard;
    heard.nRecorded = recording.size();
    for (size_t i = 0; i < recording.size(); ++i) {
        const int level = std::abs(int(recording[i]));
        heard.nPeak = std::max(heard.nPeak, level);
        if (level >= kLoud) {
            if (heard.nEndLoud == 0)
                heard.nFirstLoud = i;
            heard.nEndLoud = i + 1;
        }
    }
    size_t nPieceAt = heard.nFirstLoud;
    for (size_t i = heard.nFirstLoud; i < heard.nEndLoud;) {
        size_t nEndQuiet = i;
        while (nEndQuiet < heard.nEndLoud && std::abs(int(recording[nEndQuiet])) < kQuiet)
            ++nEndQuiet;
        if (nEndQuiet - i >= kGapSamples) {
            heard.pieces.push_back({nPieceAt, i - nPieceAt});
            heard.nGapSamples += nEndQuiet - i;
            nPieceAt = nEndQuiet;
        }
        i = nEndQuiet + 1;
    }
    if (heard.nEndLoud > nPieceAt)
        heard.pieces.push_back({nPieceAt, heard.nEndLoud - nPieceAt});
    return heard;
}

// Normalised correlation of two stretches of `n` samples: 1 for an exact copy at any level.
double Correlation(const int16_t *pA, const int16_t *pB, size_t n)
{
    double dot = 0, energyA = 0, energyB = 0;
    for (size_t i = 0; i < n; ++i) {
        dot += double(pA[i]) * pB[i];
        energyA += double(pA[i]) * pA[i];
        energyB += double(pB[i]) * pB[i];
    }
    return energyA > 0 && energyB > 0 ? dot / sqrt(energyA * energyB) : 0;
}

struct CMatch {
    double worst = 1;     // the lowest correlation of a piece with the sweep
    size_t nWorstAt = 0;  // where that piece lies in the sweep
    size_t nChecked = 0;  // samples of [nFrom, nTo) of the sweep that a piece was checked against
    size_t nLost = 0;     // samples of the sweep skipped between one piece and the next
};

// Lines each piece up with the sweep and correlates what falls in [nFrom, nTo) of it. The first
// piece may start anywhere in the sweep's head; each later one where the one before ended (less
// a few samples of the sweep's own that were as quiet as the gap beside them), or up to
// kMaxLostSamples after. A piece too short to line up on its own only moves the expected place on.
CMatch MatchPieces(const std::vector<int16_t> &sweep, const std::vector<int16_t> &recording, const CHeard &heard,
                   size_t nFrom, size_t nTo)
{
    CMatch match;
    bool bFirst = true;
    size_t nNext = 0; // where in the sweep the next piece is expected
    for (const CPiece &piece : heard.pieces) {
        if (!bFirst && piece.nLength < kMinPieceSamples) {
            nNext += piece.nLength;
            continue;
        }
        const size_t nLow = bFirst ? 0 : nNext > kGapSamples ? nNext - kGapSamples : 0;
        const size_t nHigh = bFirst ? nFrom : nNext + kMaxLostSamples;
        double best = -2;
        size_t nBestAt = nLow;
        for (size_t at = nLow; at <= nHigh && at < sweep.size(); ++at) {
            const size_t n = std::min(piece.nLength, sweep.size() - at);
            const double c = Correlation(recording.data() + piece.nAt, sweep.data() + at, n);
            if (c > best) {
                best = c;
                nBestAt = at;
            }
        }
        if (!bFirst && nBestAt > nNext)
            match.nLost += nBestAt - nNext;
        bFirst = false;
        nNext = nBestAt + piece.nLength;
        const size_t nLo = std::max(nBestAt, nFrom);
        const size_t nHi = std::min({nNext, nTo, sweep.size()});
        if (nHi <= nLo)
            continue;
        const double c = Correlation(recording.data() + piece.nAt + (nLo - nBestAt), sweep.data() + nLo, nHi - nLo);
        if (c < match.worst) {
            match.worst = c;
            match.nWorstAt = nLo;
        }
        match.nChecked += nHi - nLo;
    }
    if (match.nChecked == 0)
        match.worst = 0;
    return match;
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

// Failure lines name the case, not its bytes.
void PrintTo(const LoopCase &c, std::ostream *os) { *os << c.name; }

class WaveLoopbackTest : public ::testing::TestWithParam<LoopCase> {
protected:
    static void SetUpTestSuite() { s_pDll = new CModuleLoader(); }
    static void TearDownTestSuite()
    {
        delete s_pDll;
        s_pDll = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_pDll->Loaded()) << s_pDll->Error(); }

    static CModuleLoader *s_pDll;
};

CModuleLoader *WaveLoopbackTest::s_pDll = nullptr;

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
    // Wine's audio path and the server add some hundreds of milliseconds, more on a busy
    // machine: the recording is complete once as much sweep as was played has come back and
    // silence follows it.
    const bool bWhole = recorder.WaitUntil([](const std::vector<int16_t> &samples) {
        const CHeard heard = Hear(samples);
        return heard.SweepHeard() + kPacketSamples >= kSweepSamples && samples.size() >= heard.nEndLoud + kTailSamples;
    });
    const CHeard heard = Hear(recorder.Samples());
    printf("  heard: %s\n", heard.Describe().c_str());
    EXPECT_TRUE(bWhole) << "the sweep did not come back whole within " << kWaitLimit.count() << " s; heard "
                        << heard.Describe();

    EXPECT_EQ(recorder.Malformed(), 0);
    // All of the sweep after its first packets, which the codec's start-up may change.
    const size_t nFrom = 6 * kPacketSamples;
    const CMatch match = MatchPieces(sweep, recorder.Samples(), heard, nFrom, sweep.size());
    printf("  correlation of the played sweep with the recording: %.4f (worst piece, at %.1f ms of the sweep), "
           "%.1f ms of it lost beside gaps\n",
           match.worst, 1000.0 * double(match.nWorstAt) / kRate, 1000.0 * double(match.nLost) / kRate);
    EXPECT_GE(match.worst, c.minCorrelation)
        << "the sweep is not in the recording (worst at " << 1000.0 * double(match.nWorstAt) / kRate
        << " ms of it); heard " << heard.Describe();
    EXPECT_LE(match.nLost, kMaxLostSamples) << "of the sweep " << 1000.0 * double(match.nLost) / kRate
                                            << " ms went missing beside gaps; heard " << heard.Describe();
    // Only what was lost, and pieces too short to line up, go unchecked.
    EXPECT_GE(match.nChecked + match.nLost + kPacketSamples, sweep.size() - nFrom)
        << "only " << match.nChecked << " of " << sweep.size() - nFrom << " samples of the sweep came back; heard "
        << heard.Describe();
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
