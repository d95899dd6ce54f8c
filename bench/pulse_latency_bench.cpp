// Loopback latency of the sound-server backend through a real, private PulseAudio server: a
// click is written to the output device and found again in the input device's buffers, which
// record the null sink's monitor. Measured is the time from the write of the buffer with the
// click to the completion of the input buffer that holds it, through the backend's seam and
// through the wave API (whose callbacks add the hop to the dispatcher thread), with 10 ms
// buffers both ways, and beside them the anchor: a plain libpulse program in this process with
// the same buffers and the stream settings the backend's adaptation settled at. The output is
// kept one 10 ms buffer ahead, as a producer that keeps up in real time does; before each click
// goes a shorter buffer of silence, of a random length, so that clicks fall at random phases of
// the input buffers without a pause in the stream. The streams play
// silence first for as long as the adaptation takes to settle (it probes down every ten
// seconds), then 100 clicks are timed. Also measured: what a failed open costs while no
// server is reachable.
//
// The Time column is the median latency; the counters give the spread, the underflows during
// the clicks (the backend's: those it counts as its own, not a producer's; the anchor's: every
// notice) and the target latency (ms) the playback stream had
// then. Machine load matters:
// the loop prints the load average beside each figure.
#include <benchmark/benchmark.h>
#include <pulse/pulseaudio.h>
#include <stdio.h>
#include <string.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <type_traits>
#include <vector>

#include "testkit/PulseServer.h"
#include "platform/ZRVirtualWave.h"
#include "platform/ZRWave.h"
#include "WaveBackend.h"
#include "pulse/PulseOutputDevice.h"
#include "pulse/PulseRealtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kRate = 8000;
constexpr size_t kOutSamples = 80;        // 10 ms output buffers
constexpr size_t kClickEvery = 13;        // output buffers between clicks: 130 ms apart
constexpr size_t kClickSamples = 8;
constexpr int16_t kClickLevel = 20000;
constexpr int16_t kThreshold = 10000;
constexpr size_t kClicks = 100;
constexpr size_t kWarmupClicks = 3;       // the first ones after the settling, not timed
// Long enough for the playback stream to probe down from its start level to the floor.
constexpr auto kSettle = std::chrono::seconds(32);
constexpr size_t kInBuffers = 32;

WAVEFORMATEX Format()
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = kRate;
    format.nAvgBytesPerSec = 2 * kRate;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    return format;
}

// Done events with the moment they came, on the backend's thread.
class CTimedEvents final : public zrwave::IWaveDeviceEvents {
public:
    void OnBufferDone(DWORD) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vDone.push_back(Clock::now());
        m_cv.notify_all();
    }
    void OnDeviceLost() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bLost = true;
        m_cv.notify_all();
    }
    size_t Done()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vDone.size();
    }
    Clock::time_point DoneAt(size_t i)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vDone[i];
    }
    bool Lost()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bLost;
    }
    void Wait(size_t nSeen, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, limit, [&] { return m_vDone.size() != nSeen || m_bLost; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Clock::time_point> m_vDone;
    bool m_bLost = false;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double LoadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double Percentile(const std::vector<double> &sorted, double p)
{
    return sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5)];
}

// The two ends of the loop with their buffers: input buffers recorded into in turn, and two
// output buffers (one queued, one being written).
class CLoop {
public:
    explicit CLoop(size_t nInSamples)
        : m_nInSamples(nInSamples), m_input(kInBuffers * nInSamples), m_output(2 * kOutSamples)
    {
    }
    virtual ~CLoop() = default;
    virtual bool Open() = 0;
    virtual void Start() = 0;
    virtual void QueueInput(size_t i) = 0;
    // Plays the first `nSamples` of output buffer `i`.
    virtual void PlayOutput(size_t i, size_t nSamples) = 0;
    virtual const char *Name() const = 0;
    // Underflows of the playback stream so far, and its latency target now.
    virtual unsigned long Underflows() const { return zrwave::CPulseOutputDevice::AllUnderflows(); }
    virtual unsigned TargetMs() const { return zrwave::CPulseOutputDevice::LastTargetMs(); }

    int16_t *Input(size_t i) { return &m_input[i * m_nInSamples]; }
    int16_t *Output(size_t i) { return &m_output[i * kOutSamples]; }

    const size_t m_nInSamples;
    CTimedEvents m_in;
    CTimedEvents m_out;

private:
    std::vector<int16_t> m_input;
    std::vector<int16_t> m_output;
};

// The backend alone, through its seam.
class CSeamLoop final : public CLoop {
public:
    using CLoop::CLoop;
    bool Open() override
    {
        zrwave::IWaveBackend *pBackend = zrwave::PulseBackend();
        const WAVEFORMATEX format = Format();
        return pBackend->Open(true, 0, format, &m_in, m_pIn) == MMSYSERR_NOERROR &&
               pBackend->Open(false, WAVE_MAPPER, format, &m_out, m_pOut) == MMSYSERR_NOERROR;
    }
    void Start() override { m_pIn->Start(); }
    void QueueInput(size_t i) override
    {
        m_pIn->Submit(reinterpret_cast<char *>(Input(i)), static_cast<DWORD>(2 * m_nInSamples));
    }
    void PlayOutput(size_t i, size_t nSamples) override
    {
        m_pOut->Submit(reinterpret_cast<char *>(Output(i)), static_cast<DWORD>(2 * nSamples));
    }
    const char *Name() const override { return "backend seam"; }

private:
    std::unique_ptr<zrwave::IWaveDevice> m_pIn;
    std::unique_ptr<zrwave::IWaveDevice> m_pOut;
};

// The whole platform layer, through the wave API with function callbacks.
class CWaveLoop final : public CLoop {
public:
    explicit CWaveLoop(size_t nInSamples) : CLoop(nInSamples), m_inHdrs(kInBuffers), m_outHdrs(2) {}
    ~CWaveLoop() override
    {
        if (m_hwi) {
            waveInReset(m_hwi);
            for (WAVEHDR &hdr : m_inHdrs)
                waveInUnprepareHeader(m_hwi, &hdr, sizeof hdr);
            waveInClose(m_hwi);
        }
        if (m_hwo) {
            waveOutReset(m_hwo);
            for (WAVEHDR &hdr : m_outHdrs)
                waveOutUnprepareHeader(m_hwo, &hdr, sizeof hdr);
            waveOutClose(m_hwo);
        }
        ZRWaveWaitCallbacks();
        ZRWaveSetBackend(nullptr);
    }
    bool Open() override
    {
        ZRWaveSetBackend("pulse");
        const WAVEFORMATEX format = Format();
        if (waveInOpen(&m_hwi, 0, &format, reinterpret_cast<DWORD_PTR>(InProc), reinterpret_cast<DWORD_PTR>(&m_in),
                       CALLBACK_FUNCTION) != MMSYSERR_NOERROR ||
            waveOutOpen(&m_hwo, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(OutProc),
                        reinterpret_cast<DWORD_PTR>(&m_out), CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
            return false;
        for (size_t i = 0; i < kInBuffers; ++i) {
            m_inHdrs[i].lpData = reinterpret_cast<char *>(Input(i));
            m_inHdrs[i].dwBufferLength = static_cast<DWORD>(2 * m_nInSamples);
            waveInPrepareHeader(m_hwi, &m_inHdrs[i], sizeof(WAVEHDR));
        }
        for (size_t i = 0; i < 2; ++i) {
            m_outHdrs[i].lpData = reinterpret_cast<char *>(Output(i));
            m_outHdrs[i].dwBufferLength = 2 * kOutSamples;
            waveOutPrepareHeader(m_hwo, &m_outHdrs[i], sizeof(WAVEHDR));
        }
        return true;
    }
    void Start() override { waveInStart(m_hwi); }
    void QueueInput(size_t i) override { waveInAddBuffer(m_hwi, &m_inHdrs[i], sizeof(WAVEHDR)); }
    void PlayOutput(size_t i, size_t nSamples) override
    {
        if (m_outHdrs[i].dwBufferLength != 2 * nSamples) {
            waveOutUnprepareHeader(m_hwo, &m_outHdrs[i], sizeof(WAVEHDR));
            m_outHdrs[i].dwBufferLength = static_cast<DWORD>(2 * nSamples);
            waveOutPrepareHeader(m_hwo, &m_outHdrs[i], sizeof(WAVEHDR));
        }
        waveOutWrite(m_hwo, &m_outHdrs[i], sizeof(WAVEHDR));
    }
    const char *Name() const override { return "wave API"; }

private:
    static void CALLBACK InProc(HWAVEIN, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR, DWORD_PTR)
    {
        if (uMsg == MM_WIM_DATA)
            reinterpret_cast<CTimedEvents *>(dwInstance)->OnBufferDone(0);
    }
    static void CALLBACK OutProc(HWAVEOUT, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR, DWORD_PTR)
    {
        if (uMsg == MM_WOM_DONE)
            reinterpret_cast<CTimedEvents *>(dwInstance)->OnBufferDone(0);
    }

    HWAVEIN m_hwi = nullptr;
    HWAVEOUT m_hwo = nullptr;
    std::vector<WAVEHDR> m_inHdrs;
    std::vector<WAVEHDR> m_outHdrs;
};

// The settings the backend's playback stream had when its clicks were timed: the anchor
// plays with the same.
std::atomic<unsigned> g_nSettledMs{0};

// The anchor: the same loop written plainly on libpulse, as any client would, with the same
// buffers and the backend's settings (tlength the settled target, minreq a third of it at
// least 2 ms, prebuf one frame, 2 ms record fragments, PA_STREAM_ADJUST_LATENCY on both; its
// mainloop thread real-time where the system grants it).
// An output buffer is done once written to the server, as in the backend.
class CPlainLoop final : public CLoop {
public:
    using CLoop::CLoop;
    ~CPlainLoop() override
    {
        if (!m_pLoop)
            return;
        pa_threaded_mainloop_lock(m_pLoop);
        for (pa_stream *pStream : {m_pPlay, m_pRecord}) {
            if (pStream) {
                pa_stream_disconnect(pStream);
                pa_stream_unref(pStream);
            }
        }
        if (m_pContext) {
            pa_context_disconnect(m_pContext);
            pa_context_unref(m_pContext);
        }
        pa_threaded_mainloop_unlock(m_pLoop);
        pa_threaded_mainloop_stop(m_pLoop);
        pa_threaded_mainloop_free(m_pLoop);
    }
    bool Open() override
    {
        m_pLoop = pa_threaded_mainloop_new();
        // Scheduled as the backend's own mainloop thread is.
        pa_mainloop_api_once(
            pa_threaded_mainloop_get_api(m_pLoop), [](pa_mainloop_api *, void *) { zrwave::PromoteToRealtime(); },
            nullptr);
        pa_threaded_mainloop_start(m_pLoop);
        pa_threaded_mainloop_lock(m_pLoop);
        m_pContext = pa_context_new(pa_threaded_mainloop_get_api(m_pLoop), "anchor");
        pa_context_set_state_callback(m_pContext, [](pa_context *, void *p) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(p), 0); }, m_pLoop);
        pa_context_connect(m_pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(m_pContext)) && pa_context_get_state(m_pContext) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(m_pLoop);
        bool bOk = pa_context_get_state(m_pContext) == PA_CONTEXT_READY;
        if (bOk) {
            const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
            const unsigned nTargetMs = g_nSettledMs.load() ? g_nSettledMs.load() : 6;
            pa_buffer_attr play{static_cast<uint32_t>(-1), Bytes(nTargetMs), 2, Bytes(std::max(2u, nTargetMs / 3)),
                                static_cast<uint32_t>(-1)};
            pa_buffer_attr record{Bytes(500), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                                  static_cast<uint32_t>(-1), Bytes(2)};
            m_pPlay = pa_stream_new(m_pContext, "anchor playback", &format, nullptr);
            m_pRecord = pa_stream_new(m_pContext, "anchor capture", &format, nullptr);
            pa_stream_set_write_callback(m_pPlay, [](pa_stream *, size_t, void *p) { static_cast<CPlainLoop *>(p)->Write(); }, this);
            pa_stream_set_read_callback(m_pRecord, [](pa_stream *, size_t, void *p) { static_cast<CPlainLoop *>(p)->Read(); }, this);
            pa_stream_set_underflow_callback(m_pPlay, [](pa_stream *, void *p) { ++static_cast<CPlainLoop *>(p)->m_nUnderflows; }, this);
            pa_stream_connect_playback(m_pPlay, nullptr, &play, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
            pa_stream_connect_record(m_pRecord, nullptr, &record, PA_STREAM_ADJUST_LATENCY);
            m_nTargetMs = nTargetMs;
        }
        pa_threaded_mainloop_unlock(m_pLoop);
        return bOk;
    }
    void Start() override {}
    void QueueInput(size_t i) override
    {
        pa_threaded_mainloop_lock(m_pLoop);
        m_inQueue.push_back({Input(i), 0, m_nInSamples});
        pa_threaded_mainloop_unlock(m_pLoop);
    }
    void PlayOutput(size_t i, size_t nSamples) override
    {
        pa_threaded_mainloop_lock(m_pLoop);
        m_outQueue.push_back({Output(i), 0, nSamples});
        Write();
        pa_threaded_mainloop_unlock(m_pLoop);
    }
    const char *Name() const override { return "plain libpulse (anchor)"; }
    unsigned long Underflows() const override { return m_nUnderflows; }
    unsigned TargetMs() const override { return m_nTargetMs; }

private:
    struct SPending {
        int16_t *pSamples;
        size_t nDone;
        size_t nLength;
    };
    static uint32_t Bytes(unsigned nMs) { return static_cast<uint32_t>(2 * kRate * nMs / 1000); }
    void Write()
    {
        if (pa_stream_get_state(m_pPlay) != PA_STREAM_READY)
            return;
        size_t nWritable = pa_stream_writable_size(m_pPlay);
        while (nWritable >= 2 && !m_outQueue.empty()) {
            SPending &out = m_outQueue.front();
            const size_t nSamples = std::min(nWritable / 2, out.nLength - out.nDone);
            pa_stream_write(m_pPlay, out.pSamples + out.nDone, 2 * nSamples, nullptr, 0, PA_SEEK_RELATIVE);
            out.nDone += nSamples;
            nWritable -= 2 * nSamples;
            if (out.nDone == out.nLength) {
                m_outQueue.pop_front();
                m_out.OnBufferDone(0);
            }
        }
    }
    void Read()
    {
        const void *pData = nullptr;
        size_t nBytes = 0;
        while (pa_stream_peek(m_pRecord, &pData, &nBytes) == 0 && nBytes > 0) {
            size_t nOffset = 0;
            while (nOffset < nBytes / 2 && !m_inQueue.empty()) {
                SPending &in = m_inQueue.front();
                const size_t nSamples = std::min(nBytes / 2 - nOffset, m_nInSamples - in.nDone);
                if (pData)
                    memcpy(in.pSamples + in.nDone, static_cast<const int16_t *>(pData) + nOffset, 2 * nSamples);
                else
                    std::fill(in.pSamples + in.nDone, in.pSamples + in.nDone + nSamples, int16_t{0});
                in.nDone += nSamples;
                nOffset += nSamples;
                if (in.nDone == m_nInSamples) {
                    m_inQueue.pop_front();
                    m_in.OnBufferDone(0);
                }
            }
            pa_stream_drop(m_pRecord);
        }
    }

    pa_threaded_mainloop *m_pLoop = nullptr;
    pa_context *m_pContext = nullptr;
    pa_stream *m_pPlay = nullptr;
    pa_stream *m_pRecord = nullptr;
    std::deque<SPending> m_outQueue;
    std::deque<SPending> m_inQueue;
    unsigned long m_nUnderflows = 0;
    unsigned m_nTargetMs = 0;
};

template <typename TLoop>
void BM_PulseLoopbackClickLatency(benchmark::State &state)
{
    zrtest::PulseServer server("zr_bench");
    if (!server.Start()) {
        state.SkipWithError(server.Error().c_str());
        return;
    }
    TLoop loop(static_cast<size_t>(state.range(0)) * kRate / 1000);
    if (!loop.Open()) {
        state.SkipWithError("cannot open the devices");
        return;
    }
    const size_t nInSamples = loop.m_nInSamples;
    for (size_t i = 0; i < kInBuffers; ++i)
        loop.QueueInput(i);
    loop.Start();

    std::vector<Clock::time_point> vWritten; // of each click
    std::vector<double> vToBuffer;           // write to the completion of the buffer holding it
    std::vector<double> vToSample;           // the same less the time the click waited in it
    size_t nOutSubmitted = 0;
    size_t nInSeen = 0;
    uint64_t nInSample = 0;   // input samples examined so far
    uint64_t nQuietUntil = 0; // the rest of a click already found is not a new one
    const auto settled = Clock::now() + kSettle;
    const auto deadline = settled + std::chrono::seconds(60);
    unsigned long nUnderflowsBefore = 0;
    bool bSettled = false;
    std::mt19937 random(17);
    std::uniform_int_distribution<size_t> phase(1, kOutSamples - 1);
    size_t nToneBuffers = 0; // buffers of the steady stream, without the shifting ones
    bool bShifted = false;   // the shift before the next click has been played

    for (auto _ : state) {
        while (vToBuffer.size() < kClicks + kWarmupClicks && Clock::now() < deadline) {
            if (!bSettled && Clock::now() >= settled) {
                bSettled = true;
                nUnderflowsBefore = loop.Underflows();
            }
            if (nOutSubmitted == loop.m_out.Done()) {
                int16_t *pBuffer = loop.Output(nOutSubmitted % 2);
                std::fill(pBuffer, pBuffer + kOutSamples, int16_t{0});
                const bool bClickDue = bSettled && nToneBuffers % kClickEvery == kClickEvery - 1;
                size_t nSamples = kOutSamples;
                if (bClickDue && !bShifted) {
                    // A short buffer of silence first, of a random part of a buffer, so that the
                    // click falls at every phase of the input buffers: both ends run at the same
                    // period, and without it every click would sit at one place in its input
                    // buffer. The stream goes on without a pause.
                    nSamples = phase(random);
                    bShifted = true;
                } else {
                    if (bClickDue) {
                        std::fill(pBuffer, pBuffer + kClickSamples, kClickLevel);
                        vWritten.push_back(Clock::now());
                        bShifted = false;
                    }
                    ++nToneBuffers;
                }
                loop.PlayOutput(nOutSubmitted % 2, nSamples);
                ++nOutSubmitted;
            }
            for (const size_t nDone = loop.m_in.Done(); nInSeen < nDone; ++nInSeen) {
                const int16_t *pBuffer = loop.Input(nInSeen % kInBuffers);
                for (size_t i = 0; i < nInSamples; ++i, ++nInSample) {
                    if (pBuffer[i] < kThreshold || nInSample < nQuietUntil || vToBuffer.size() >= vWritten.size())
                        continue;
                    const Clock::duration toBuffer = loop.m_in.DoneAt(nInSeen) - vWritten[vToBuffer.size()];
                    vToBuffer.push_back(Ms(toBuffer));
                    vToSample.push_back(Ms(toBuffer) - 1000.0 * static_cast<double>(nInSamples - i) / kRate);
                    nQuietUntil = nInSample + kClickEvery * kOutSamples / 2;
                }
                loop.QueueInput(nInSeen % kInBuffers);
            }
            loop.m_out.Wait(loop.m_out.Done(), std::chrono::milliseconds(2));
        }
        if (vToBuffer.size() < kClicks + kWarmupClicks) {
            state.SkipWithError("clicks did not come back");
            return;
        }
        vToBuffer.erase(vToBuffer.begin(), vToBuffer.begin() + kWarmupClicks);
        vToSample.erase(vToSample.begin(), vToSample.begin() + kWarmupClicks);
        std::sort(vToBuffer.begin(), vToBuffer.end());
        std::sort(vToSample.begin(), vToSample.end());
        state.SetIterationTime(Percentile(vToBuffer, 0.5) / 1000.0);
    }
    const unsigned nTargetMs = loop.TargetMs();
    const unsigned long nUnderflows = loop.Underflows() - nUnderflowsBefore;
    if (!std::is_same_v<TLoop, CPlainLoop>)
        g_nSettledMs = nTargetMs;
    state.counters["target_ms"] = nTargetMs;
    state.counters["underflows"] = static_cast<double>(nUnderflows);
    state.counters["load"] = LoadAverage();
    state.counters["clicks"] = static_cast<double>(vToBuffer.size());
    state.counters["min_ms"] = vToBuffer.front();
    state.counters["p10_ms"] = Percentile(vToBuffer, 0.1);
    state.counters["median_ms"] = Percentile(vToBuffer, 0.5);
    state.counters["p90_ms"] = Percentile(vToBuffer, 0.9);
    state.counters["max_ms"] = vToBuffer.back();
    state.counters["sample_median_ms"] = Percentile(vToSample, 0.5);
    printf("%s, %d ms input buffers, %zu clicks: median %.1f ms, p10 %.1f, p90 %.1f, min %.1f, max %.1f; "
           "of the click's own sample: median %.1f ms; target %u ms, %lu underflows; load %.1f\n",
           loop.Name(), static_cast<int>(state.range(0)), vToBuffer.size(), Percentile(vToBuffer, 0.5),
           Percentile(vToBuffer, 0.1), Percentile(vToBuffer, 0.9), vToBuffer.front(), vToBuffer.back(),
           Percentile(vToSample, 0.5), nTargetMs, nUnderflows, LoadAverage());
}
// The anchor runs last, with the settings the wave API's stream settled at.
BENCHMARK_TEMPLATE(BM_PulseLoopbackClickLatency, CSeamLoop)
    ->ArgName("input_buffer_ms")
    ->Arg(10)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PulseLoopbackClickLatency, CWaveLoop)
    ->ArgName("input_buffer_ms")
    ->Arg(10)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PulseLoopbackClickLatency, CPlainLoop)
    ->ArgName("input_buffer_ms")
    ->Arg(10)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Arg 0: opens in a row, as the capture thread retries, answered from the remembered
// refusal. Arg 1: each open after the retry pause, so each makes a real connection attempt.
void BM_PulseOpenWithoutServer(benchmark::State &state)
{
    zrtest::PulseServer server("zr_bench_absent"); // never started: nothing at the socket
    zrwave::IWaveBackend *pBackend = zrwave::PulseBackend();
    const WAVEFORMATEX format = Format();
    CTimedEvents events;
    for (auto _ : state) {
        if (state.range(0))
            std::this_thread::sleep_for(std::chrono::milliseconds(210));
        std::unique_ptr<zrwave::IWaveDevice> pDevice;
        const auto start = Clock::now();
        const MMRESULT result = pBackend->Open(true, 0, format, &events, pDevice);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (result == MMSYSERR_NOERROR) {
            state.SkipWithError("an open succeeded without a server");
            return;
        }
    }
}
BENCHMARK(BM_PulseOpenWithoutServer)->ArgName("attempt")->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PulseOpenWithoutServer)
    ->ArgName("attempt")
    ->Arg(1)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
