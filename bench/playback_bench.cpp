// The playback path, two figures:
// - PlaybackInputData: CPU time of InputData with the feed it runs, per 480-byte packet, on the
//   virtual output device, and the heap allocations it makes once the staging buffer and the
//   wave layer have warmed up. Between packets (not timed) the device's clock runs until every
//   buffer is back and the playback thread has freed it, so each packet finds the device as a
//   steady stream leaves it.
// - PlaybackLatency: through a real sound server of its own, the time from InputData of a click
//   to its arrival in an IZRAudioCapture handler that records the null sink's monitor, with
//   silence streamed in real time around the clicks as a live source sends it, and clicks at
//   random phases of the capture buffers; median, p10, p90 and max of 100 clicks, beside the
//   same loop written plainly on libpulse (PlaybackLatencyAnchor) in the same run, with the
//   same stream settings, the same scheduling of its mainloop thread and the same start.
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <pulse/pulseaudio.h>

#include "ZRAudio/IZRAudio.h"
#include "ZRBase/Packet.h"
#include "ZRBase/ZRObject.h"
#include "ZRBase/ZRSignal.h"
#include "platform/ZRVirtualWave.h"
#include "pulse/PulseRealtime.h"
#include "PulseBenchSupport.h"
#include "testkit/AllocCounter.h"
#include "testkit/PulseServer.h"
#include "win/AudioPlay.h"

namespace {

using zrbench::kSource;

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

constexpr int kClickSamples = 40;

// A silent packet, with a click (5 ms of a loud square wave) from sample `nClickAt` unless -1.
CPacket *PcmPacket(int nClickAt)
{
    return zrbench::PcmPacket([&](size_t i) {
        const int nInClick = static_cast<int>(i) - nClickAt;
        return nClickAt >= 0 && nInClick >= 0 && nInClick < kClickSamples
                   ? static_cast<int16_t>(nInClick % 8 < 4 ? 20000 : -20000)
                   : int16_t{0};
    });
}

double LoadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double Percentile(const std::vector<double> &sorted, double p)
{
    return sorted.empty() ? 0 : sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5)];
}

// The feed of the end-to-end benchmark: a live source's packets at their rate, the first at
// once and each next one when the one before has played, a click every 8th after the settling
// time. Each click starts at a random sample of its packet, so that clicks fall at every phase
// of the capture's 60 ms buffers (at the front of the packet each would land at one place in a
// capture buffer and always wait the same); its time is that of its sample in the live
// stream: the packet's hand-in plus the sample's offset. `send(nClickAt)` hands one packet on,
// with a click from sample nClickAt, or none for -1.
//
// A hand-in this thread makes late (it runs time-shared, as a host's does) delays the sound
// from there on, and the packets after it would come early against what has played: kept to
// the first schedule, the stream would hold that delay as latency for the rest of the run, and
// the figure would tell this thread's worst wake-up rather than the path's latency. So a
// hiccup starts the schedule again from itself, as a live source's next packet comes when the
// one before has played. The stream's own underflows still cost what they cost.
struct SFeed {
    std::vector<std::chrono::steady_clock::time_point> inputs; // of the clicks
    int nLate = 0; // hand-ins that started the schedule again
};

template <typename F>
SFeed FeedClicks(F send, std::chrono::seconds settle, int nClicks)
{
    constexpr int kEvery = 8;
    const auto period = std::chrono::milliseconds(60);
    std::mt19937 random(17);
    std::uniform_int_distribution<int> clickAt(0, AUDIO_BUFFER_BYTES / 2 - kClickSamples);
    const auto hiccup = std::chrono::milliseconds(2);
    SFeed feed;
    auto next = std::chrono::steady_clock::now();
    const auto settled = next + settle;
    for (int i = 0; static_cast<int>(feed.inputs.size()) < nClicks; ++i) {
        const int nClickAt = i % kEvery == kEvery - 1 && next >= settled ? clickAt(random) : -1;
        std::this_thread::sleep_until(next);
        const auto now = std::chrono::steady_clock::now();
        if (now - next > hiccup) {
            next = now;
            ++feed.nLate;
        }
        if (nClickAt >= 0)
            feed.inputs.push_back(now + std::chrono::microseconds(125 * nClickAt));
        send(nClickAt);
        next += period;
    }
    // The last click's sound takes its time to come round.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return feed;
}

// Each click's latency: from its input to the first loud capture buffer after it.
std::vector<double> Latencies(const std::vector<std::chrono::steady_clock::time_point> &inputs,
                              const std::vector<std::chrono::steady_clock::time_point> &arrivals)
{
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
    return latencies;
}

void Report(benchmark::State &state, const char *pszName, const std::vector<double> &latencies, const SFeed &feed,
            unsigned nTargetMs, unsigned long nUnderflows)
{
    const size_t nClicks = feed.inputs.size();
    for (auto _ : state)
        state.SetIterationTime(Percentile(latencies, 0.5) / 1000.0);
    state.counters["median_ms"] = Percentile(latencies, 0.5);
    state.counters["p10_ms"] = Percentile(latencies, 0.1);
    state.counters["p90_ms"] = Percentile(latencies, 0.9);
    state.counters["max_ms"] = latencies.empty() ? 0 : latencies.back();
    state.counters["clicks"] = static_cast<double>(nClicks);
    state.counters["clicks_heard"] = static_cast<double>(latencies.size());
    state.counters["target_ms"] = nTargetMs;
    state.counters["late_handins"] = feed.nLate;
    state.counters["load"] = LoadAverage();
    printf("%s: %zu of %zu clicks heard: median %.1f ms, p10 %.1f, p90 %.1f, max %.1f; playback target %u ms, "
           "%lu underflows, %d hand-ins late; load %.1f\n",
           pszName, latencies.size(), nClicks, Percentile(latencies, 0.5), Percentile(latencies, 0.1),
           Percentile(latencies, 0.9), latencies.empty() ? 0 : latencies.back(), nTargetMs, nUnderflows, feed.nLate,
           LoadAverage());
}

constexpr int kLatencyClicks = 100;
// Long enough for the playback stream to probe down from its start level to the floor.
constexpr std::chrono::seconds kSettle{32};
std::atomic<unsigned> g_nSettledMs{0};

void PlaybackLatency(benchmark::State &state)
{
    zrtest::PulseServer server("zr_bench");
    if (!server.Start()) {
        state.SkipWithError(("no sound server: " + server.Error()).c_str());
        return;
    }
    ClickDetector detector;
    const zrbench::SLiveHost host = zrbench::StartLiveHost(&detector, ZR_HANDLER(&ClickDetector::OnFrame));
    IZRAudioCapture *pCapture = host.pCapture;
    IZRAudioPlay *pPlay = host.pPlay;
    CPacket *pSilence = PcmPacket(-1);
    const bool bCapturing = detector.WaitPackets(4);
    unsigned long nUnderflowsBefore = 0;
    ZRWavePulsePlaybackStats(&nUnderflowsBefore, nullptr);
    SFeed feed;
    if (bCapturing)
        feed = FeedClicks(
            [&](int nClickAt) {
                CPacket *pPacket = nClickAt >= 0 ? PcmPacket(nClickAt) : pSilence;
                pPlay->InputData(kSource, pPacket);
                if (pPacket != pSilence)
                    pPacket->Release();
            },
            kSettle, kLatencyClicks);
    unsigned long nUnderflows = 0;
    unsigned nTargetMs = 0;
    ZRWavePulsePlaybackStats(&nUnderflows, &nTargetMs);
    g_nSettledMs = nTargetMs;
    Report(state, "module (InputData to capture handler)", Latencies(feed.inputs, detector.Arrivals()), feed,
           nTargetMs, nUnderflows - nUnderflowsBefore);
    if (!bCapturing)
        state.SkipWithError("the capture delivered nothing from the monitor");

    pPlay->Stop(kSource);
    pPlay->Release();
    pCapture->Detach(&detector, ZR_HANDLER(&ClickDetector::OnFrame));
    pCapture->Release();
    pSilence->Release();
    ZRWaveWaitCallbacks();
    ZRWaveSetBackend(nullptr);
}

// The anchor of PlaybackLatency: the same feed and the same 60 ms buffers both ways, written
// plainly on libpulse with the settings the module's playback stream settled at (tlength, a
// third of it as minreq, prebuf one frame; 2 ms record fragments), each packet queued as it
// comes and written as the server asks, and each 60 ms of recording looked at once complete.
void PlaybackLatencyAnchor(benchmark::State &state)
{
    zrtest::PulseServer server("zr_bench_anchor");
    if (!server.Start()) {
        state.SkipWithError(("no sound server: " + server.Error()).c_str());
        return;
    }
    pa_threaded_mainloop *pLoop = pa_threaded_mainloop_new();
    // The scheduling the backend asks for its own mainloop thread: a time-shared one is woken
    // late now and then on a loaded machine, and every underflow that costs stays in the
    // latency of the rest of the run (see FeedClicks).
    pa_mainloop_api_once(
        pa_threaded_mainloop_get_api(pLoop), [](pa_mainloop_api *, void *) { zrwave::PromoteToRealtime(); }, nullptr);
    pa_threaded_mainloop_start(pLoop);
    pa_threaded_mainloop_lock(pLoop);
    pa_context *pContext = pa_context_new(pa_threaded_mainloop_get_api(pLoop), "anchor");
    pa_context_set_state_callback(
        pContext, [](pa_context *, void *p) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(p), 0); },
        pLoop);
    pa_context_connect(pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(pContext)) && pa_context_get_state(pContext) != PA_CONTEXT_READY)
        pa_threaded_mainloop_wait(pLoop);
    const unsigned nTargetMs = g_nSettledMs.load() ? g_nSettledMs.load() : 6;
    auto bytes = [](unsigned nMs) { return static_cast<uint32_t>(16 * nMs); };
    const pa_sample_spec format{PA_SAMPLE_S16LE, 8000, 1};
    const pa_buffer_attr play{static_cast<uint32_t>(-1), bytes(nTargetMs), 2, bytes(std::max(2u, nTargetMs / 3)),
                              static_cast<uint32_t>(-1)};
    const pa_buffer_attr record{bytes(500), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                                static_cast<uint32_t>(-1), bytes(2)};
    struct SCapture {
        std::vector<int16_t> buffer;
        std::mutex mutex;
        std::vector<std::chrono::steady_clock::time_point> arrivals;
        bool bLoud = false;
        unsigned long nUnderflows = 0; // but for those of the feed
        bool bDry = true;              // the server asked for more than the feed had given
        uint64_t nBuffers = 0; // of recording, complete
        pa_threaded_mainloop *pLoop = nullptr;
        // Packets handed in and not yet written, written as the server asks, as the module's
        // device writes its buffers.
        std::deque<std::vector<uint8_t>> queue;
        size_t nWritten = 0; // of the front one
        pa_stream *pPlay = nullptr;
        void Write()
        {
            if (pa_stream_get_state(pPlay) != PA_STREAM_READY)
                return;
            size_t nWritable = pa_stream_writable_size(pPlay);
            while (nWritable >= 2 && !queue.empty()) {
                const size_t nBytes = std::min(nWritable, queue.front().size() - nWritten) & ~size_t{1};
                pa_stream_write(pPlay, queue.front().data() + nWritten, nBytes, nullptr, 0, PA_SEEK_RELATIVE);
                nWritten += nBytes;
                nWritable -= nBytes;
                if (nWritten == queue.front().size()) {
                    queue.pop_front();
                    nWritten = 0;
                }
            }
            bDry = nWritable >= 2;
        }
    } capture;
    pa_stream *pPlay = pa_stream_new(pContext, "anchor playback", &format, nullptr);
    capture.pPlay = pPlay;
    capture.pLoop = pLoop;
    pa_stream_set_write_callback(pPlay, [](pa_stream *, size_t, void *p) { static_cast<SCapture *>(p)->Write(); }, &capture);
    pa_stream *pRecord = pa_stream_new(pContext, "anchor capture", &format, nullptr);
    // Counted as the module counts its own: not when the server had asked for more than the
    // feed had given.
    pa_stream_set_underflow_callback(
        pPlay,
        [](pa_stream *, void *p) {
            auto *pCapture = static_cast<SCapture *>(p);
            if (!pCapture->bDry)
                ++pCapture->nUnderflows;
        },
        &capture);
    pa_stream_set_read_callback(
        pRecord,
        [](pa_stream *pStream, size_t, void *p) {
            auto *pCapture = static_cast<SCapture *>(p);
            const void *pData = nullptr;
            size_t nBytes = 0;
            while (pa_stream_peek(pStream, &pData, &nBytes) == 0 && nBytes > 0) {
                for (size_t i = 0; i < nBytes / 2; ++i) {
                    pCapture->buffer.push_back(pData ? static_cast<const int16_t *>(pData)[i] : 0);
                    if (pCapture->buffer.size() < 480)
                        continue;
                    bool bLoud = false;
                    for (int16_t sample : pCapture->buffer)
                        bLoud = bLoud || abs(sample) > ClickDetector::kThreshold;
                    ++pCapture->nBuffers;
                    pa_threaded_mainloop_signal(pCapture->pLoop, 0);
                    std::lock_guard<std::mutex> lock(pCapture->mutex);
                    if (bLoud && !pCapture->bLoud)
                        pCapture->arrivals.push_back(std::chrono::steady_clock::now());
                    pCapture->bLoud = bLoud;
                    pCapture->buffer.clear();
                }
                pa_stream_drop(pStream);
            }
        },
        &capture);
    pa_stream_set_state_callback(
        pPlay, [](pa_stream *, void *p) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(p), 0); },
        pLoop);
    pa_stream_connect_playback(pPlay, nullptr, &play, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
    pa_stream_connect_record(pRecord, nullptr, &record, PA_STREAM_ADJUST_LATENCY);
    // The feed starts once the playback stream takes data and the recording has delivered its
    // first buffers, as the module's does.
    while (pa_stream_get_state(pPlay) == PA_STREAM_CREATING ||
           (capture.nBuffers < 4 && PA_STREAM_IS_GOOD(pa_stream_get_state(pRecord))))
        pa_threaded_mainloop_wait(pLoop);
    pa_threaded_mainloop_unlock(pLoop);

    CPacket *pSilence = PcmPacket(-1);
    const SFeed feed = FeedClicks(
        [&](int nClickAt) {
            CPacket *pPacket = nClickAt >= 0 ? PcmPacket(nClickAt) : pSilence;
            const uint8_t *pData = pPacket->FrameGetData();
            pa_threaded_mainloop_lock(pLoop);
            capture.queue.emplace_back(pData, pData + pPacket->FrameGetLength());
            capture.Write();
            pa_threaded_mainloop_unlock(pLoop);
            if (pPacket != pSilence)
                pPacket->Release();
        },
        kSettle, kLatencyClicks);
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    {
        std::lock_guard<std::mutex> lock(capture.mutex);
        arrivals = capture.arrivals;
    }
    Report(state, "plain libpulse (anchor)", Latencies(feed.inputs, arrivals), feed, nTargetMs, capture.nUnderflows);

    pa_threaded_mainloop_lock(pLoop);
    pa_stream_disconnect(pPlay);
    pa_stream_unref(pPlay);
    pa_stream_disconnect(pRecord);
    pa_stream_unref(pRecord);
    pa_context_disconnect(pContext);
    pa_context_unref(pContext);
    pa_threaded_mainloop_unlock(pLoop);
    pa_threaded_mainloop_stop(pLoop);
    pa_threaded_mainloop_free(pLoop);
    pSilence->Release();
}

// The module first: the anchor takes the settings its stream settled at.
BENCHMARK(PlaybackLatency)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlaybackLatencyAnchor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
