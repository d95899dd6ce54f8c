// The playback path, two figures:
// - PlaybackInputData: CPU time of InputData with the feed it runs, per 480-byte packet, on the
//   virtual output device, and the heap allocations it makes once the staging buffer and the
//   wave layer have warmed up. Between packets (not timed) the device's clock runs until every
//   buffer is back and the playback thread has freed it, so each packet finds the device as a
//   steady stream leaves it.
// - PlaybackLatency: through a real sound server of its own, the time from InputData of a click
//   to its arrival in an IZRAudioCapture handler that records the null sink's monitor, with
//   silence streamed in real time around the clicks as a live source sends it.
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "IZRAudio.h"
#include "Packet.h"
#include "ZRObject.h"
#include "ZRSignal.h"
#include "platform/ZRVirtualWave.h"
#include "support/AllocCounter.h"
#include "support/PulseServer.h"
#include "win/AudioPlay.h"

namespace {

void *const kSource = reinterpret_cast<void *>(1);

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool AllHeadersFree(IAudioPlay &play)
{
    for (WAVEHDR *pHeader : play.m_pWaveHdr) {
        if (std::atomic_ref<DWORD>(pHeader->dwFlags).load(std::memory_order_acquire) != 0)
            return false;
    }
    return true;
}

// Plays out what is queued and waits until the playback thread has freed every header.
void Drain(IAudioPlay &play)
{
    ZRVirtualWaveAdvance(AUDIO_BUFFER_COUNT * 60);
    while (!AllHeadersFree(play))
        std::this_thread::yield();
}

void PlaybackInputData(benchmark::State &state)
{
    const uint16_t wCodec = static_cast<uint16_t>(state.range(0));
    ZRWaveSetBackend("virtual");
    ZRVirtualWaveReset();
    IAudioPlay *pPlay = new IAudioPlay();
    pPlay->Start(kSource, 0);
    while (true) {
        CZRGuard lock(pPlay->m_mutexDevice);
        if (pPlay->m_hWaveOut)
            break;
    }

    CPacket *pPacket = CPacket::Acquire(480, 0);
    pPacket->FrameInit();
    pPacket->FrameSetType(FRAME_TYPE_AUDIO);
    pPacket->FrameSetCodec(static_cast<uint8_t>(wCodec));
    pPacket->FrameSetLength(480);
    for (uint32_t i = 0; i < 480; ++i)
        pPacket->FrameGetData()[i] = static_cast<uint8_t>(i * 37 + 11);

    // Warm-up: the staging buffer reaches its working size, the layer's queues theirs.
    for (int i = 0; i < 32; ++i) {
        pPlay->InputData(kSource, pPacket);
        Drain(*pPlay);
    }

    // One timed batch is as many packets as the six buffers take, so that the clock reads
    // (a system call each) weigh little against the work; the time is reported per packet.
    const int nBatch = wCodec == CODEC_PCM ? 12 : wCodec == CODEC_G726 ? 3 : 6;
    uint64_t nAllocations = 0;
    for (auto _ : state) {
        const zrtest::CAllocCounter allocations;
        const double dStart = ThreadCpuSeconds();
        for (int i = 0; i < nBatch; ++i)
            benchmark::DoNotOptimize(pPlay->InputData(kSource, pPacket));
        const double dEnd = ThreadCpuSeconds();
        nAllocations += allocations.OnThisThread();
        state.SetIterationTime((dEnd - dStart) / nBatch);
        Drain(*pPlay);
    }
    state.counters["allocs_per_packet"] =
        benchmark::Counter(static_cast<double>(nAllocations) / nBatch, benchmark::Counter::kAvgIterations);
    state.counters["malloc_counted"] = zrtest::AllocCounterSeesMalloc() ? 1 : 0;
    state.SetLabel(wCodec == CODEC_PCMA   ? "A-law, 1 buffer"
                   : wCodec == CODEC_PCMU ? "mu-law, 1 buffer"
                   : wCodec == CODEC_PCM  ? "PCM, a buffer every 2nd packet"
                                          : "G.726, 2 buffers");
    pPacket->Release();
    pPlay->Stop(kSource);
    delete pPlay;
    ZRWaveWaitCallbacks();
    ZRWaveSetBackend(nullptr);
}

BENCHMARK(PlaybackInputData)
    ->Arg(CODEC_PCMA)
    ->Arg(CODEC_PCMU)
    ->Arg(CODEC_PCM)
    ->Arg(CODEC_G726)
    ->UseManualTime()
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);

// Notes when each click reaches the capture handler: the first loud packet after quiet ones.
class ClickDetector : public CZRObject {
public:
    int OnFrame(CZRObject *, uint32_t, void *pParam1, void *)
    {
        const auto now = std::chrono::steady_clock::now();
        const CPacket *pPacket = static_cast<const CPacket *>(pParam1);
        const int16_t *pSamples = reinterpret_cast<const int16_t *>(pPacket->FrameGetData());
        bool bLoud = false;
        for (uint32_t i = 0; i < pPacket->FrameGetLength() / 2 && !bLoud; ++i)
            bLoud = abs(pSamples[i]) > kThreshold;
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_nPackets;
        if (bLoud && !m_bLoud)
            m_arrivals.push_back(now);
        m_bLoud = bLoud;
        m_cv.notify_all();
        return 0;
    }

    std::vector<std::chrono::steady_clock::time_point> Arrivals()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_arrivals;
    }

    bool WaitPackets(uint64_t n)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_nPackets >= n; });
    }

    static constexpr int kThreshold = 10000;

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_bLoud = false;
    uint64_t m_nPackets = 0;
    std::vector<std::chrono::steady_clock::time_point> m_arrivals;
};

CPacket *PcmPacket(bool bClick)
{
    CPacket *pPacket = CPacket::Acquire(AUDIO_BUFFER_BYTES, 0);
    pPacket->FrameInit();
    pPacket->FrameSetType(FRAME_TYPE_AUDIO);
    pPacket->FrameSetCodec(CODEC_PCM);
    pPacket->FrameSetLength(AUDIO_BUFFER_BYTES);
    int16_t *pSamples = reinterpret_cast<int16_t *>(pPacket->FrameGetData());
    // A click: 5 ms of a loud square wave at the front of a silent packet.
    for (int i = 0; i < AUDIO_BUFFER_BYTES / 2; ++i)
        pSamples[i] = bClick && i < 40 ? static_cast<int16_t>(i % 8 < 4 ? 20000 : -20000) : 0;
    return pPacket;
}

void PlaybackLatency(benchmark::State &state)
{
    zrtest::PulseServer server("zr_bench");
    if (!server.Start()) {
        state.SkipWithError(("no sound server: " + server.Error()).c_str());
        return;
    }
    ZRWaveSetBackend("pulse");
    auto *pCapture = static_cast<IZRAudioCapture *>(ZRAudioGetInterface("IZRAudioCapture"));
    auto *pPlay = static_cast<IZRAudioPlay *>(ZRAudioGetInterface("IZRAudioPlay"));
    ClickDetector detector;
    pCapture->SetCodec(CODEC_PCM);
    pCapture->Attach(&detector, ZR_HANDLER(&ClickDetector::OnFrame));
    pPlay->SetVolume(100);
    pPlay->Start(kSource, 0);
    CPacket *pSilence = PcmPacket(false);
    CPacket *pClick = PcmPacket(true);

    // A click every 8th packet: 480 ms apart, more than any latency measured, so each arrival
    // belongs to the click before it. The packets go in at their rate, HEAD_START of them ahead
    // of time, as a live source's jitter buffer hands them on.
    const int nHeadStart = static_cast<int>(state.range(0));
    constexpr int kClicks = 30, kEvery = 8;
    const auto period = std::chrono::milliseconds(60);
    const bool bCapturing = detector.WaitPackets(4);
    std::vector<std::chrono::steady_clock::time_point> inputs;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; bCapturing && i < (kClicks + 2) * kEvery; ++i) {
        if (i >= nHeadStart)
            std::this_thread::sleep_until(start + period * (i - nHeadStart + 1));
        // The first clicks wait until the stream has settled.
        const bool bClick = i % kEvery == kEvery - 1 && i >= 2 * kEvery;
        if (bClick)
            inputs.push_back(std::chrono::steady_clock::now());
        pPlay->InputData(kSource, bClick ? pClick : pSilence);
    }
    // The last click's sound takes its time to come round.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<std::chrono::steady_clock::time_point> arrivals = detector.Arrivals();
    std::vector<double> latencies;
    for (size_t c = 0; c < inputs.size(); ++c) {
        for (const auto &arrival : arrivals) {
            if (arrival > inputs[c] && (c + 1 == inputs.size() || arrival < inputs[c + 1])) {
                latencies.push_back(std::chrono::duration<double, std::milli>(arrival - inputs[c]).count());
                break;
            }
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const double dMedian = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    for (auto _ : state)
        state.SetIterationTime(dMedian / 1000.0);
    state.counters["median_ms"] = dMedian;
    state.counters["min_ms"] = latencies.empty() ? 0 : latencies.front();
    state.counters["max_ms"] = latencies.empty() ? 0 : latencies.back();
    state.counters["clicks"] = static_cast<double>(inputs.size());
    state.counters["clicks_heard"] = static_cast<double>(latencies.size());
    if (!bCapturing)
        state.SkipWithError("the capture delivered nothing from the monitor");

    pPlay->Stop(kSource);
    pPlay->Release();
    pCapture->Detach(&detector, ZR_HANDLER(&ClickDetector::OnFrame));
    pCapture->Release();
    pSilence->Release();
    pClick->Release();
    ZRWaveWaitCallbacks();
    ZRWaveSetBackend(nullptr);
}

BENCHMARK(PlaybackLatency)->ArgName("head_start")->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
