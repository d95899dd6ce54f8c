// Loopback latency of the sound-server backend through a real, private PulseAudio server: a
// click is written to the output device and found again in the input device's buffers, which
// record the null sink's monitor. Measured is the time from the write of the buffer with the
// click to the completion of the input buffer that holds it, through the backend's seam and
// through the wave API (whose callbacks add the hop to the dispatcher thread), for input
// buffers of 10 ms (the latency of the layer itself) and of 60 ms (as the capture queues them,
// which adds the wait for a buffer to fill: 30 ms on average). The output is kept one 10 ms
// buffer ahead, as a producer that keeps up in real time does. Also measured: what a failed
// open costs while no server is reachable.
//
// The Time column is the median latency; the counters give the spread.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "PulseServer.h"
#include "platform/ZRVirtualWave.h"
#include "platform/ZRWave.h"
#include "platform/wave/WaveBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kRate = 8000;
constexpr size_t kOutSamples = 80;        // 10 ms output buffers
constexpr size_t kClickEvery = 13;        // output buffers between clicks: 130 ms apart
constexpr size_t kClickSamples = 8;
constexpr int16_t kClickLevel = 20000;
constexpr int16_t kThreshold = 10000;
constexpr size_t kClicks = 60;
constexpr size_t kWarmupClicks = 3;       // the first ones meet a stream that is just starting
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
    virtual void PlayOutput(size_t i) = 0;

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
    void PlayOutput(size_t i) override { m_pOut->Submit(reinterpret_cast<char *>(Output(i)), 2 * kOutSamples); }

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
    void PlayOutput(size_t i) override { waveOutWrite(m_hwo, &m_outHdrs[i], sizeof(WAVEHDR)); }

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
    const auto deadline = Clock::now() + std::chrono::seconds(60);

    for (auto _ : state) {
        while (vToBuffer.size() < kClicks + kWarmupClicks && Clock::now() < deadline) {
            if (nOutSubmitted == loop.m_out.Done()) {
                int16_t *pBuffer = loop.Output(nOutSubmitted % 2);
                std::fill(pBuffer, pBuffer + kOutSamples, int16_t{0});
                const bool bClick = nOutSubmitted % kClickEvery == kClickEvery - 1;
                if (bClick) {
                    std::fill(pBuffer, pBuffer + kClickSamples, kClickLevel);
                    vWritten.push_back(Clock::now());
                }
                loop.PlayOutput(nOutSubmitted % 2);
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
    state.counters["clicks"] = static_cast<double>(vToBuffer.size());
    state.counters["min_ms"] = vToBuffer.front();
    state.counters["p10_ms"] = Percentile(vToBuffer, 0.1);
    state.counters["median_ms"] = Percentile(vToBuffer, 0.5);
    state.counters["p90_ms"] = Percentile(vToBuffer, 0.9);
    state.counters["max_ms"] = vToBuffer.back();
    state.counters["sample_median_ms"] = Percentile(vToSample, 0.5);
    printf("%s, %d ms input buffers, %zu clicks: median %.1f ms, p10 %.1f, p90 %.1f, min %.1f, max %.1f; "
           "of the click's own sample: median %.1f ms\n",
           std::is_same_v<TLoop, CWaveLoop> ? "wave API" : "backend seam", static_cast<int>(state.range(0)),
           vToBuffer.size(), Percentile(vToBuffer, 0.5), Percentile(vToBuffer, 0.1), Percentile(vToBuffer, 0.9),
           vToBuffer.front(), vToBuffer.back(), Percentile(vToSample, 0.5));
}
BENCHMARK_TEMPLATE(BM_PulseLoopbackClickLatency, CSeamLoop)
    ->ArgName("input_buffer_ms")
    ->Arg(10)
    ->Arg(60)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PulseLoopbackClickLatency, CWaveLoop)
    ->ArgName("input_buffer_ms")
    ->Arg(10)
    ->Arg(60)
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
