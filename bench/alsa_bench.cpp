// The ALSA backend beside plain alsa-lib at the same period and buffer sizes, and beside the
// sound-server backend, on one private PulseAudio server of this process: ALSA reaches it
// through alsa-plugins' pulse PCM, which the server's HOME makes ALSA's default. Every side
// plays 10 ms chunks with a click every 130 ms at a random phase, the next chunk made as soon as
// the one before has been taken (one ahead), and records the sink's monitor in 10 ms chunks at
// the same time, for 10 s.
//
// The sides:
// - plain alsa-lib, inline: a thread per PCM, opened with the backend's own parameters (period
//   10 ms, playback buffer 40 ms, capture 200 ms, non-blocking, polled), that makes and takes
//   the chunks itself: the least a program can do with alsa-lib.
// - plain alsa-lib, handed over: the same PCM threads, and the chunks made and taken by a third
//   thread that they hand each one to and from, as a program with a callback API does. This is
//   the process model of the backends at their seam, where the module's own threads feed and
//   drain the devices: the fair anchor for them.
// - the ALSA backend and the sound-server backend at their seam, fed and drained by one
//   thread of the benchmark, woken by the devices' events.
//
// Printed for each side: the loopback latency of the clicks (from the hand-over of the chunk
// that holds one, to the return of the recorded chunk that holds it, each moved to the click's
// own sample: median, p10, p90, max), then CPU time per second of audio and voluntary context
// switches (wakes) per second, of the whole process and split by thread: the benchmark's own
// (app), the device threads (the backend's, or plain alsa-lib's), and libpulse's (the pulse
// PCM's and the sound-server backend's mainloops). The load average is printed beside each run.
#include <alsa/asoundlib.h>
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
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

void NameThread(const char *pszName) { pthread_setname_np(pthread_self(), pszName); }

// What the threads of this process have used so far, by group: CPU time from the scheduler's
// own count (ns), voluntary switches from the status file.
struct SGroupUsage {
    double dCpuMs = 0;
    long nWakes = 0;
};
using Usage = std::map<std::string, SGroupUsage>;

std::string Group(const std::string &name)
{
    if (name.starts_with("ZRAlsa") || name.starts_with("plain-") || name == "zr-pulse")
        return "device";
    if (name.starts_with("bench-"))
        return "app";
    if (name == "threaded-ml")
        return "libpulse";
    return "other";
}

Usage ThreadUsage()
{
    Usage usage;
    DIR *pDir = opendir("/proc/self/task");
    if (!pDir)
        return usage;
    while (const dirent *pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] == '.')
            continue;
        const std::string task = std::string("/proc/self/task/") + pEntry->d_name;
        std::string name;
        std::getline(std::ifstream(task + "/comm"), name);
        SGroupUsage &group = usage[Group(name)];
        double dRunNs = 0;
        std::ifstream(task + "/schedstat") >> dRunNs;
        group.dCpuMs += dRunNs / 1e6;
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:"))
                group.nWakes += std::stol(line.substr(line.find(':') + 1));
        }
    }
    closedir(pDir);
    return usage;
}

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
    void Print(const char *pszSide, const Usage &start, const Usage &end)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> v;
        for (size_t i = 2; i < std::min(m_vSent.size(), m_vHeard.size()); ++i) // the first two settle
            v.push_back(Ms(m_vHeard[i] - m_vSent[i]));
        std::sort(v.begin(), v.end());
        double dLoad[1] = {0};
        getloadavg(dLoad, 1);
        auto at = [&](double q) { return v.empty() ? 0.0 : v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))]; };
        const double dSeconds = std::chrono::duration<double>(kRun).count();
        SGroupUsage total;
        std::string split;
        for (const char *pszGroup : {"app", "device", "libpulse", "other"}) {
            const auto itEnd = end.find(pszGroup);
            if (itEnd == end.end())
                continue;
            const auto itStart = start.find(pszGroup);
            const SGroupUsage before = itStart == start.end() ? SGroupUsage{} : itStart->second;
            const double dCpu = (itEnd->second.dCpuMs - before.dCpuMs) / dSeconds;
            const double dWakes = static_cast<double>(itEnd->second.nWakes - before.nWakes) / dSeconds;
            total.dCpuMs += dCpu;
            total.nWakes += static_cast<long>(dWakes);
            char szPart[96];
            snprintf(szPart, sizeof szPart, "  %s %.1f/%.0f", pszGroup, dCpu, dWakes);
            split += szPart;
        }
        printf("%-28s latency median %5.1f  p10 %5.1f  p90 %5.1f  max %5.1f ms (%zu of %zu clicks)  "
               "CPU %5.2f ms/s  wakes %4ld /s  load %.1f\n%-28s by thread, CPU ms/s / wakes/s:%s\n",
               pszSide, at(0.5), at(0.1), at(0.9), v.empty() ? 0.0 : v.back(), v.size(),
               m_vSent.size() > 2 ? m_vSent.size() - 2 : 0, total.dCpuMs, total.nWakes, dLoad[0], "", split.c_str());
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

// What the device threads and the app thread hand each other, in the sides that have an app
// thread: chunks taken (output) and recorded (input), each counted, and a wake for the app.
struct SEvents {
    std::mutex mutex;
    std::condition_variable cv;
    size_t nDone[2] = {0, 0}; // [0] input, [1] output
    Clock::time_point tInDone;

    void Done(bool bInput)
    {
        const Clock::time_point t = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        ++nDone[bInput ? 0 : 1];
        if (bInput)
            tInDone = t;
        cv.notify_all();
    }
};

// The app thread of the sides that have one: hands a new chunk over whenever the one before has
// been taken, and takes each recorded chunk back, until the run is over.
template <typename FPlay, typename FRecord>
void RunApp(SEvents &events, CClicks &clicks, std::vector<int16_t> &inRing, FPlay play, FRecord record)
{
    NameThread("bench-app");
    std::vector<int16_t> outRing(4 * kChunk);
    const Clock::time_point tEnd = Clock::now() + kRun;
    size_t nInDone = 0, nOutSubmitted = 0;
    const size_t nInBuffers = inRing.size() / kChunk;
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
            play(pChunk);
            ++nOutSubmitted;
        }
        for (; nInDone < nInNow; ++nInDone) {
            int16_t *pChunk = &inRing[(nInDone % nInBuffers) * kChunk];
            clicks.Recorded(pChunk, kChunk, tInDone);
            record(pChunk);
        }
    }
}

// A backend's devices at their seam, as the wave layer's front drives them.
class CSeamSide : public zrwave::IWaveDeviceEvents {
public:
    CSeamSide(SEvents &events, bool bInput) : m_events(events), m_bInput(bInput) {}
    void OnBufferDone(DWORD) override { m_events.Done(m_bInput); }
    void OnDeviceLost() override {}

private:
    SEvents &m_events;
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
    SEvents events;
    CSeamSide in(events, true), out(events, false);
    std::unique_ptr<zrwave::IWaveDevice> pIn, pOut;
    if (pBackend->Open(true, WAVE_MAPPER, format, &in, pIn) != MMSYSERR_NOERROR ||
        pBackend->Open(false, WAVE_MAPPER, format, &out, pOut) != MMSYSERR_NOERROR) {
        printf("%-28s cannot open its devices\n", pszSide);
        return;
    }
    constexpr size_t kInBuffers = 32;
    std::vector<int16_t> inRing(kInBuffers * kChunk);
    for (size_t i = 0; i < kInBuffers; ++i)
        pIn->Submit(reinterpret_cast<char *>(&inRing[i * kChunk]), kChunk * 2);
    pIn->Start();
    CClicks clicks;
    const Usage start = ThreadUsage();
    Usage end;
    // The app thread takes the figures itself before it ends, while every thread still runs.
    std::thread app([&] {
        RunApp(
            events, clicks, inRing, [&](int16_t *pChunk) { pOut->Submit(reinterpret_cast<char *>(pChunk), kChunk * 2); },
            [&](int16_t *pChunk) { pIn->Submit(reinterpret_cast<char *>(pChunk), kChunk * 2); });
        end = ThreadUsage();
    });
    app.join();
    pOut.reset();
    pIn.reset();
    clicks.Print(pszSide, start, end);
}

// Plain alsa-lib's capture thread: reads a period whenever the PCM has one, into `take()`'s
// chunk, and calls `done(chunk, t)` with it.
template <typename FTake, typename FDone>
void RecordLoop(zrwave::CAlsaPcm &record, std::atomic<bool> &bStop, FTake take, FDone done)
{
    NameThread("plain-rec");
    while (!bStop) {
        poll(record.PollFds(), static_cast<nfds_t>(record.PollCount()), 100);
        if (!(record.Revents(record.PollFds()) & POLLIN))
            continue;
        int16_t *pChunk = take();
        const snd_pcm_sframes_t n = snd_pcm_readi(record.Get(), pChunk, kChunk);
        if (n == -EPIPE) {
            snd_pcm_recover(record.Get(), static_cast<int>(n), 1);
            snd_pcm_start(record.Get());
        } else if (n == static_cast<snd_pcm_sframes_t>(kChunk)) {
            done(pChunk, Clock::now());
        }
    }
}

// Plain alsa-lib's playback thread: `next()` gives the chunk to write next (null: none yet),
// written once the PCM has room for it; `written()` says it was.
template <typename FNext, typename FWritten>
void PlayLoop(zrwave::CAlsaPcm &play, std::atomic<bool> &bStop, FNext next, FWritten written)
{
    NameThread("plain-play");
    while (!bStop) {
        const int16_t *pChunk = next();
        if (!pChunk)
            continue;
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
        if (snd_pcm_writei(play.Get(), pChunk, kChunk) == -EPIPE)
            snd_pcm_recover(play.Get(), -EPIPE, 1);
        else
            written();
    }
}

// Plain alsa-lib: one thread per PCM, opened with the backend's own parameters, polling. Inline,
// the threads make and take the chunks; handed over, an app thread does, as at the seam.
void RunPlainAlsa(bool bHandedOver)
{
    const char *pszSide = bHandedOver ? "plain alsa-lib, handed over" : "plain alsa-lib, inline";
    zrwave::CAlsaPcm play, record;
    if (play.Open("default", false, kRate) < 0 || record.Open("default", true, kRate) < 0) {
        printf("%-28s cannot open its PCMs\n", pszSide);
        return;
    }
    CClicks clicks;
    std::atomic<bool> bStop{false};
    std::vector<int16_t> inRing(32 * kChunk);
    const Usage start = ThreadUsage();
    Usage end;
    snd_pcm_start(record.Get());
    std::thread recorder, player;
    if (!bHandedOver) {
        recorder = std::thread([&] {
            RecordLoop(record, bStop, [&] { return inRing.data(); },
                       [&](const int16_t *pChunk, Clock::time_point t) { clicks.Recorded(pChunk, kChunk, t); });
        });
        player = std::thread([&] {
            int16_t chunk[kChunk];
            bool bMade = false;
            PlayLoop(
                play, bStop,
                [&]() -> const int16_t * {
                    if (!bMade) {
                        clicks.MakeChunk(chunk);
                        clicks.HandedOver(Clock::now());
                        bMade = true;
                    }
                    return chunk;
                },
                [&] { bMade = false; });
        });
        std::this_thread::sleep_for(kRun);
        end = ThreadUsage();
    } else {
        // The app's chunks wait in a small queue for the player; recorded chunks go to the app
        // by their count, as the seam's events do.
        SEvents events;
        std::mutex queueMutex;
        std::condition_variable queueCv;
        std::vector<const int16_t *> queue;
        size_t nRecorded = 0;
        recorder = std::thread([&] {
            RecordLoop(record, bStop, [&] { return &inRing[(nRecorded % 32) * kChunk]; },
                       [&](const int16_t *, Clock::time_point) {
                           ++nRecorded;
                           events.Done(true);
                       });
        });
        player = std::thread([&] {
            PlayLoop(
                play, bStop,
                [&]() -> const int16_t * {
                    std::unique_lock<std::mutex> lock(queueMutex);
                    queueCv.wait_for(lock, std::chrono::milliseconds(100), [&] { return !queue.empty(); });
                    return queue.empty() ? nullptr : queue.front();
                },
                [&] {
                    {
                        std::lock_guard<std::mutex> lock(queueMutex);
                        queue.erase(queue.begin());
                    }
                    events.Done(false);
                });
        });
        std::thread app([&] {
            RunApp(
                events, clicks, inRing,
                [&](int16_t *pChunk) {
                    std::lock_guard<std::mutex> lock(queueMutex);
                    queue.push_back(pChunk);
                    queueCv.notify_one();
                },
                [](int16_t *) {});
            end = ThreadUsage();
        });
        app.join();
    }
    bStop = true;
    player.join();
    recorder.join();
    clicks.Print(pszSide, start, end);
}

} // namespace

int main()
{
    zrtest::PulseServer server("zr_alsa_bench");
    if (!server.Start()) {
        fprintf(stderr, "%s\n", server.Error().c_str());
        return 1;
    }
    printf("10 s each, 10 ms chunks one ahead, clicks every 130 ms; %s with a null sink at 8000 Hz\n",
           server.ServerName());
    for (int nRound = 0; nRound < 2; ++nRound) {
        RunPlainAlsa(false);
        RunPlainAlsa(true);
        RunSeam("ALSA backend (seam)", zrwave::AlsaBackend());
        RunSeam("sound-server backend (seam)", zrwave::PulseBackend());
    }
    return 0;
}
