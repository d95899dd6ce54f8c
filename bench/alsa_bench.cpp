// The ALSA backend beside plain alsa-lib at the same period and buffer sizes, and beside the
// sound-server backend, on one private PulseAudio server of this process: ALSA reaches it
// through alsa-plugins' pulse PCM, which the server's HOME makes ALSA's default. Each side
// plays 10 ms buffers, one ahead of what the device has taken, with a click every 130 ms at a
// random phase, and records the sink's monitor in 10 ms buffers at the same time, for 10 s.
//
// Printed for each side: the loopback latency of the clicks (from the hand-over of the buffer
// that holds one, to the return of the recorded buffer that holds it, each moved to the
// click's own sample: median, p10, p90, max), the process's CPU time per second of audio and
// its voluntary context switches (wakes) per second, both for the whole process: the plugin's
// and libpulse's threads are in it on every side. Plain alsa-lib is two threads of this
// process, each polling its PCM (period 10 ms, playback buffer 40 ms, capture 200 ms, non-
// blocking), as the backend's devices do. The load average is printed beside each run.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "WaveBackend.h"
#include "alsa/AlsaPcm.h"
#include "testkit/PulseServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kRate = 8000;
constexpr size_t kChunk = 80; // 10 ms
constexpr size_t kClickEvery = 13;
constexpr int16_t kClickLevel = 20000;
constexpr int16_t kThreshold = 10000;
constexpr auto kRun = std::chrono::seconds(10);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The clicks as they were handed over and as they came back, in order.
class CClicks {
public:
    // A chunk of output, with a click at a random sample every kClickEvery chunks.
    void MakeChunk(int16_t *pOut)
    {
        std::fill(pOut, pOut + kChunk, 0);
        if (++m_nChunk % kClickEvery == 0) {
            m_nClickAt = m_random() % (kChunk - 8);
            for (size_t i = 0; i < 8; ++i)
                pOut[m_nClickAt + i] = kClickLevel;
        } else {
            m_nClickAt = kChunk;
        }
    }
    // The chunk just made is handed over now.
    void HandedOver(Clock::time_point t)
    {
        if (m_nClickAt < kChunk) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_vSent.push_back(t + std::chrono::microseconds(m_nClickAt * 1000000 / kRate));
        }
    }
    // A recorded chunk came back now.
    void Recorded(const int16_t *pIn, size_t nCount, Clock::time_point t)
    {
        for (size_t i = 0; i < nCount; ++i) {
            const bool bLoud = pIn[i] > kThreshold;
            if (bLoud && !m_bInClick) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_vHeard.push_back(t - std::chrono::microseconds((nCount - i) * 1000000 / kRate));
            }
            m_bInClick = bLoud;
        }
    }
    void Print(const char *pszSide, double dCpuMs, long nWakes, double dSeconds)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> v;
        for (size_t i = 2; i < std::min(m_vSent.size(), m_vHeard.size()); ++i) // the first two settle
            v.push_back(Ms(m_vHeard[i] - m_vSent[i]));
        std::sort(v.begin(), v.end());
        double dLoad[1] = {0};
        getloadavg(dLoad, 1);
        auto at = [&](double q) { return v.empty() ? 0.0 : v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))]; };
        printf("%-26s latency median %5.1f  p10 %5.1f  p90 %5.1f  max %5.1f ms (%zu of %zu clicks)  "
               "CPU %5.2f ms/s  wakes %6.1f /s  load %.1f\n",
               pszSide, at(0.5), at(0.1), at(0.9), v.empty() ? 0.0 : v.back(), v.size(), m_vSent.size() > 2 ? m_vSent.size() - 2 : 0,
               dCpuMs / dSeconds, static_cast<double>(nWakes) / dSeconds, dLoad[0]);
    }

private:
    std::mt19937 m_random{42};
    size_t m_nChunk = 0;
    size_t m_nClickAt = kChunk;
    bool m_bInClick = false;
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_vSent;
    std::vector<Clock::time_point> m_vHeard;
};

struct SUsage {
    double dCpuMs;
    long nWakes;
};
SUsage Usage()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0),
            usage.ru_nvcsw};
}

// A backend's devices at the seam: the producer hands a new chunk over whenever the one before
// has been taken (one ahead), the input keeps 32 chunks queued and each comes back as recorded.
// The benchmark's thread sleeps until one of the two devices reports, as the module's threads do.
struct SSeamEvents {
    std::mutex mutex;
    std::condition_variable cv;
    size_t nDone[2] = {0, 0}; // [0] input, [1] output
    Clock::time_point tInDone;
};

class CSeamSide : public zrwave::IWaveDeviceEvents {
public:
    CSeamSide(SSeamEvents &events, bool bInput) : m_events(events), m_bInput(bInput) {}
    void OnBufferDone(DWORD) override
    {
        const Clock::time_point t = Clock::now();
        std::lock_guard<std::mutex> lock(m_events.mutex);
        ++m_events.nDone[m_bInput ? 0 : 1];
        if (m_bInput)
            m_events.tInDone = t;
        m_events.cv.notify_all();
    }
    void OnDeviceLost() override {}

private:
    SSeamEvents &m_events;
    const bool m_bInput;
};

void RunSeam(const char *pszSide, zrwave::IWaveBackend *pBackend)
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = kRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = kRate * 2;
    SSeamEvents events;
    CSeamSide in(events, true), out(events, false);
    std::unique_ptr<zrwave::IWaveDevice> pIn, pOut;
    if (pBackend->Open(true, WAVE_MAPPER, format, &in, pIn) != MMSYSERR_NOERROR ||
        pBackend->Open(false, WAVE_MAPPER, format, &out, pOut) != MMSYSERR_NOERROR) {
        printf("%-26s cannot open its devices\n", pszSide);
        return;
    }
    constexpr size_t kInBuffers = 32;
    std::vector<int16_t> inRing(kInBuffers * kChunk), outRing(4 * kChunk);
    for (size_t i = 0; i < kInBuffers; ++i)
        pIn->Submit(reinterpret_cast<char *>(&inRing[i * kChunk]), kChunk * 2);
    pIn->Start();
    CClicks clicks;
    const SUsage start = Usage();
    const Clock::time_point tEnd = Clock::now() + kRun;
    size_t nInDone = 0, nOutSubmitted = 0;
    while (Clock::now() < tEnd) {
        size_t nOutDone = 0, nInNow = 0;
        Clock::time_point tInDone;
        {
            std::unique_lock<std::mutex> lock(events.mutex);
            events.cv.wait_for(lock, std::chrono::milliseconds(100),
                               [&] { return events.nDone[1] + 1 > nOutSubmitted || events.nDone[0] > nInDone; });
            nOutDone = events.nDone[1];
            nInNow = events.nDone[0];
            tInDone = events.tInDone;
        }
        while (nOutSubmitted < nOutDone + 1) {
            int16_t *pChunk = &outRing[(nOutSubmitted % 4) * kChunk];
            clicks.MakeChunk(pChunk);
            clicks.HandedOver(Clock::now());
            pOut->Submit(reinterpret_cast<char *>(pChunk), kChunk * 2);
            ++nOutSubmitted;
        }
        for (; nInDone < nInNow; ++nInDone) {
            int16_t *pChunk = &inRing[(nInDone % kInBuffers) * kChunk];
            clicks.Recorded(pChunk, kChunk, tInDone);
            pIn->Submit(reinterpret_cast<char *>(pChunk), kChunk * 2);
        }
    }
    const SUsage end = Usage();
    pOut.reset();
    pIn.reset();
    clicks.Print(pszSide, end.dCpuMs - start.dCpuMs, end.nWakes - start.nWakes, std::chrono::duration<double>(kRun).count());
}

// Plain alsa-lib: one thread per PCM, opened with the backend's own parameters, polling.
void RunPlainAlsa()
{
    zrwave::CAlsaPcm play, record;
    if (play.Open("default", false, kRate) < 0 || record.Open("default", true, kRate) < 0) {
        printf("%-26s cannot open its PCMs\n", "plain alsa-lib");
        return;
    }
    CClicks clicks;
    std::atomic<bool> bStop{false};
    const SUsage start = Usage();
    snd_pcm_start(record.Get());
    std::thread recorder([&] {
        int16_t chunk[kChunk];
        while (!bStop) {
            poll(record.PollFds(), static_cast<nfds_t>(record.PollCount()), 100);
            unsigned short nRevents = record.Revents(record.PollFds());
            if (!(nRevents & POLLIN))
                continue;
            snd_pcm_sframes_t n = snd_pcm_readi(record.Get(), chunk, kChunk);
            if (n == -EPIPE) {
                snd_pcm_recover(record.Get(), static_cast<int>(n), 1);
                snd_pcm_start(record.Get());
            } else if (n > 0) {
                clicks.Recorded(chunk, static_cast<size_t>(n), Clock::now());
            }
        }
    });
    std::thread player([&] {
        int16_t chunk[kChunk];
        while (!bStop) {
            const snd_pcm_sframes_t nAvail = snd_pcm_avail_update(play.Get());
            if (nAvail == -EPIPE) {
                snd_pcm_recover(play.Get(), static_cast<int>(nAvail), 1);
                continue;
            }
            if (nAvail < static_cast<snd_pcm_sframes_t>(kChunk)) {
                poll(play.PollFds(), static_cast<nfds_t>(play.PollCount()), 100);
                play.Revents(play.PollFds());
                continue;
            }
            clicks.MakeChunk(chunk);
            clicks.HandedOver(Clock::now());
            if (snd_pcm_writei(play.Get(), chunk, kChunk) == -EPIPE)
                snd_pcm_recover(play.Get(), -EPIPE, 1);
        }
    });
    std::this_thread::sleep_for(kRun);
    bStop = true;
    player.join();
    recorder.join();
    const SUsage end = Usage();
    clicks.Print("plain alsa-lib", end.dCpuMs - start.dCpuMs, end.nWakes - start.nWakes, std::chrono::duration<double>(kRun).count());
}

} // namespace

int main()
{
    zrtest::PulseServer server("zr_alsa_bench");
    if (!server.Start()) {
        fprintf(stderr, "%s\n", server.Error().c_str());
        return 1;
    }
    printf("10 s each, 10 ms buffers one ahead, clicks every 130 ms; %s with a null sink at 8000 Hz\n", server.ServerName());
    for (int nRound = 0; nRound < 2; ++nRound) {
        RunPlainAlsa();
        RunSeam("ALSA backend (seam)", zrwave::AlsaBackend());
        RunSeam("sound-server backend", zrwave::PulseBackend());
    }
    return 0;
}
