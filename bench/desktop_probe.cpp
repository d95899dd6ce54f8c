// What desktops do to a live call's sound, tried through a private sound server (PulseAudio, or
// PipeWire when ZR_TEST_SOUND_SERVER says so) with the module as a host uses it, and figures
// printed for each:
//
//   desktop_probe suspend [pcm|pcmu]   burst latency before and after a 1 s and a 3 s suspend of
//                                      the sink and a 2 s stall of the server (SIGSTOP)
//   desktop_probe late                 a playback begun 2 s before the server starts: how much
//                                      of the 10 s after the server came holds the tone
//   desktop_probe reload               the sink unloaded and loaded again five times, 5 s apart:
//                                      how soon the tone is back each time
//   desktop_probe tools [N]            N (40) `zraudio play` started at once: how many ran
//
// Latency of a burst: a host hands in 300 ms of tone every 2.4 s, packets at their rate, silence
// between; the module's own capture records the sink's monitor, and a burst is heard at the time
// its first loud sample was recorded (the arrival of the capture buffer it came in, less the
// samples after it). The figure is from the burst's first InputData to then, so it holds the
// capture's own latency too. The null sink plays as soon as it is given sound, so what the
// figure holds beyond a few milliseconds is sound queued ahead of the burst: before any event,
// what the stream's start happened to leave queued (a producer in real time never drains it);
// after one, what was left of the backlog. "Back" after a reload is counted from the moment
// load-module returned (in brackets: from the unload) to the first loud sample that parec,
// started then, records (as server_recovery_bench times a restart).
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PulseBenchSupport.h"
#include "ZRAudio/IZRAudio.h"
#include "ZRBase/Packet.h"
#include "ZRBase/ZRCodec.h"
#include "ZRBase/ZRObject.h"
#include "platform/ZRVirtualWave.h"
#include "testkit/MonitorRecorder.h"
#include "testkit/PacketPacer.h"
#include "testkit/PulseServer.h"

namespace {

using namespace zrbench;
using Clock = std::chrono::steady_clock;

constexpr int kLoud = 2000; // the tone is at 8000; the silent sink gives 0
constexpr double kToneHz = 440;
constexpr int kBurstPackets = 5;   // 300 ms
constexpr int kPeriodPackets = 40; // 2.4 s
constexpr auto kPacketTime = std::chrono::milliseconds(60);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int16_t ToneAt(uint64_t n) { return static_cast<int16_t>(lrint(8000 * sin(2 * M_PI * kToneHz * static_cast<double>(n) / kRate))); }

// 60 ms of tone from sample `nFirst` on, or of silence, in the codec given.
CPacket *Packet(uint16_t wCodec, bool bTone, uint64_t nFirst)
{
    int16_t samples[kPacketSamples];
    for (size_t i = 0; i < kPacketSamples; ++i)
        samples[i] = bTone ? ToneAt(nFirst + i) : 0;
    if (wCodec == CODEC_PCM)
        return PcmPacket([&](size_t i) { return samples[i]; });
    CPacket *pPacket = CPacket::Acquire(kPacketSamples, 0);
    pPacket->FrameInit();
    pPacket->FrameSetType(FRAME_TYPE_AUDIO);
    pPacket->FrameSetCodec(static_cast<uint8_t>(wCodec));
    pPacket->FrameSetFreq(kRate);
    pPacket->FrameSetChannum(1);
    pPacket->FrameSetLength(kPacketSamples);
    EncodeAudioPCMU(samples, kPacketSamples, pPacket->FrameGetData());
    return pPacket;
}

// Hands packets in at their rate from a thread of its own until destroyed; `bTone(i)` says
// whether packet i is tone, and the times of the packets that begin a burst are kept.
class CFeeder {
public:
    CFeeder(IZRAudioPlay *pPlay, uint16_t wCodec, std::function<bool(uint64_t)> bTone)
        : m_thread([this, pPlay, wCodec, bTone] {
              zrtest::CPacketPacer pacer(1);
              for (uint64_t i = 0; m_bRun; ++i) {
                  pacer.WaitTurn();
                  const bool bIsTone = bTone(i);
                  CPacket *pPacket = Packet(wCodec, bIsTone, i * kPacketSamples);
                  const auto now = Clock::now();
                  const int nResult = pPlay->InputData(kSource, pPacket);
                  pPacket->Release();
                  std::lock_guard<std::mutex> lock(m_mutex);
                  m_nRefused += nResult != 0;
                  if (bIsTone && (i == 0 || !bTone(i - 1)))
                      m_vStarts.push_back(now);
              }
          })
    {
    }
    ~CFeeder()
    {
        m_bRun = false;
        m_thread.join();
    }
    std::vector<Clock::time_point> Starts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vStarts;
    }
    unsigned Refused()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nRefused;
    }

private:
    std::atomic<bool> m_bRun{true};
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_vStarts;
    unsigned m_nRefused = 0;
    std::thread m_thread;
};

// The capture's handler: every sample recorded, and when each packet came. Packets are cut from
// the device's buffers of 60 ms, two of PCM a buffer, and both come once the buffer is full: a
// sample was recorded when its buffer came, less the samples after it in the buffer.
class CEar : public CZRObject {
public:
    int OnFrame(CZRObject *, uint32_t, void *pParam1, void *)
    {
        const auto now = Clock::now();
        auto *pPacket = static_cast<CPacket *>(pParam1);
        const auto *pSamples = reinterpret_cast<const int16_t *>(pPacket->FrameGetData());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vSamples.insert(m_vSamples.end(), pSamples, pSamples + pPacket->FrameGetLength() / 2);
        m_vPackets.push_back({now, m_vSamples.size()});
        return 0;
    }
    // A new capture object records from here on: its buffers start afresh.
    void NewCapture()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vSessions.push_back(m_vSamples.size());
    }
    // The times at which a loud sample followed at least 100 ms of quiet.
    std::vector<Clock::time_point> Onsets()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Clock::time_point> onsets;
        size_t nQuiet = 0;
        for (size_t k = 0; k < m_vSamples.size(); ++k) {
            if (abs(m_vSamples[k]) <= kLoud) {
                ++nQuiet;
                continue;
            }
            if (nQuiet >= kRate / 10) {
                const size_t nSession = *std::prev(std::upper_bound(m_vSessions.begin(), m_vSessions.end(), k));
                const size_t nBufferEnd = nSession + (k - nSession) / kPacketSamples * kPacketSamples + kPacketSamples;
                const auto packet = std::find_if(m_vPackets.begin(), m_vPackets.end(),
                                                 [&](const SPacket &one) { return one.nEnd >= nBufferEnd; });
                if (packet != m_vPackets.end())
                    onsets.push_back(packet->arrival - std::chrono::microseconds(125 * (packet->nEnd - k)));
            }
            nQuiet = 0;
        }
        return onsets;
    }
    // Capture packets that came from `from` to `to`.
    size_t Packets(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<size_t>(std::count_if(m_vPackets.begin(), m_vPackets.end(), [&](const SPacket &packet) {
            return packet.arrival >= from && packet.arrival < to;
        }));
    }

private:
    struct SPacket {
        Clock::time_point arrival;
        size_t nEnd; // samples recorded up to its end
    };
    std::mutex m_mutex;
    std::vector<int16_t> m_vSamples;
    std::vector<SPacket> m_vPackets;
    std::vector<size_t> m_vSessions{0};
};

std::string PlaybackStats()
{
    unsigned long nUnderflows = 0;
    unsigned nTargetMs = 0;
    ZRWavePulsePlaybackStats(&nUnderflows, &nTargetMs);
    unsigned long nStalls = 0, nDroppedMs = 0;
    ZRWavePulsePlaybackStalls(&nStalls, &nDroppedMs);
    char szLine[200];
    snprintf(szLine, sizeof szLine, "underflows %lu, target %u ms, stalls %lu, dropped %lu ms", nUnderflows, nTargetMs,
             nStalls, nDroppedMs);
    return szLine;
}

std::string Load()
{
    std::ifstream file("/proc/loadavg");
    std::string one;
    file >> one;
    return "load " + one;
}

int Suspend(zrtest::PulseServer &server, uint16_t wCodec)
{
    CEar ear;
    SLiveHost host = StartLiveHost(&ear, ZR_HANDLER(&CEar::OnFrame));
    // PipeWire 0.3.65 hands a record stream of the monitor nothing but silence after the sink
    // has been suspended (a new stream hears again), so the ear is made anew after every
    // event: the figures are playback's alone, whatever the server does to a running capture.
    const auto newEar = [&] {
        host.pCapture->Detach(&ear, ZR_HANDLER(&CEar::OnFrame));
        host.pCapture->Release();
        host.pCapture = static_cast<IZRAudioCapture *>(ZRAudioGetInterface("IZRAudioCapture"));
        host.pCapture->SetCodec(CODEC_PCM);
        ear.NewCapture();
        host.pCapture->Attach(&ear, ZR_HANDLER(&CEar::OnFrame));
    };
    // Bursts handed in from the end of an event to the start of the next.
    struct SPhase {
        std::string name;
        Clock::time_point from;
        Clock::time_point to;
    };
    std::vector<SPhase> phases;
    {
        CFeeder feeder(host.pPlay, wCodec, [](uint64_t i) { return i % kPeriodPackets < kBurstPackets; });
        const auto burstsLong = [](int n) { return kPacketTime * kPeriodPackets * n; };
        // The first seconds settle the stream's latency; the phase before is counted after them.
        std::this_thread::sleep_for(burstsLong(2));
        phases.push_back({"before", Clock::now(), {}});
        std::this_thread::sleep_for(burstsLong(6));
        const auto event = [&](const std::string &name, const std::function<void()> &begin,
                               const std::function<void()> &end, std::chrono::milliseconds length) {
            // Half-way through a silence.
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
            phases.back().to = Clock::now();
            begin();
            std::this_thread::sleep_for(length);
            end();
            newEar();
            phases.push_back({name, Clock::now(), {}});
            std::this_thread::sleep_for(burstsLong(6));
        };
        const auto suspend = [&](const char *pszOn) {
            return [&server, pszOn] { server.RunClient({"pactl", "suspend-sink", server.SinkName(), pszOn}); };
        };
        event("after a 1 s suspend", suspend("1"), suspend("0"), std::chrono::milliseconds(1000));
        event("after a 3 s suspend", suspend("1"), suspend("0"), std::chrono::milliseconds(3000));
        event("after a 2 s stall", [&] { server.Pause(); }, [&] { server.Resume(); }, std::chrono::milliseconds(2000));
        phases.back().to = Clock::now();
        const std::vector<Clock::time_point> starts = feeder.Starts();
        const std::vector<Clock::time_point> onsets = ear.Onsets();
        printf("codec %s; refused packets %u; %s; %s\n", wCodec == CODEC_PCM ? "pcm" : "pcmu", feeder.Refused(),
               PlaybackStats().c_str(), Load().c_str());
        for (size_t p = 0; p < phases.size(); ++p) {
            std::vector<double> latencies;
            std::string list;
            int nUnheard = 0;
            for (size_t b = 0; b < starts.size(); ++b) {
                if (starts[b] < phases[p].from || starts[b] >= phases[p].to)
                    continue;
                // A burst is heard from a little before it was handed in (the times of capture
                // packets jitter by a millisecond or two) until the next one is due.
                const auto early = std::chrono::milliseconds(10);
                const auto next = b + 1 < starts.size() ? starts[b + 1] - early : Clock::time_point::max();
                const auto heard = std::find_if(onsets.begin(), onsets.end(),
                                                [&](Clock::time_point t) { return t >= starts[b] - early && t < next; });
                char szOne[32];
                if (heard == onsets.end()) {
                    ++nUnheard;
                    snprintf(szOne, sizeof szOne, " -");
                } else {
                    latencies.push_back(Ms(*heard - starts[b]));
                    snprintf(szOne, sizeof szOne, " %.0f", latencies.back());
                }
                list += szOne;
            }
            std::vector<double> sorted = latencies;
            std::sort(sorted.begin(), sorted.end());
            const double dMedian = sorted.empty() ? NAN : sorted[sorted.size() / 2];
            printf("%-20s median %6.0f ms; bursts (ms):%s%s; %zu capture packets\n", phases[p].name.c_str(), dMedian,
                   list.c_str(), nUnheard ? " (- not heard)" : "", ear.Packets(phases[p].from, phases[p].to));
        }
    }
    host.pPlay->Stop(kSource);
    host.pPlay->Release();
    host.pCapture->Detach(&ear, ZR_HANDLER(&CEar::OnFrame));
    host.pCapture->Release();
    return 0;
}

// The blocks of 20 ms in `samples` that hold a loud sample.
size_t LoudBlocks(const std::vector<int16_t> &samples, size_t nFrom, size_t nTo)
{
    constexpr size_t kBlock = kRate / 50;
    size_t nLoud = 0;
    for (size_t b = nFrom; b + kBlock <= std::min(nTo, samples.size()); b += kBlock)
        nLoud += std::any_of(samples.begin() + static_cast<long>(b), samples.begin() + static_cast<long>(b + kBlock),
                             [](int16_t v) { return abs(v) > kLoud; });
    return nLoud;
}

// parec, started at once: the time its first sample stood for, and the first loud sample's
// index (-1 when none came within `limit`).
struct SHeard {
    Clock::time_point recording;
    long nLoud = -1;
};
SHeard ListenFrom(zrtest::MonitorRecorder &monitor, Clock::duration limit)
{
    SHeard heard;
    if (!monitor.Start())
        return heard;
    heard.recording = Clock::now() - std::chrono::microseconds(125 * monitor.Samples().size());
    for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
        const std::vector<int16_t> samples = monitor.Samples();
        const auto found = std::find_if(samples.begin(), samples.end(), [](int16_t v) { return abs(v) > kLoud; });
        if (found != samples.end()) {
            heard.nLoud = found - samples.begin();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return heard;
}

// The tone played through the module's playback, every packet handed in at its rate, while
// `run` does its part with the server; `run`'s result.
int WhileToneFeeds(const std::function<int(CFeeder &)> &run)
{
    ZRWaveSetBackend("pulse");
    auto *pPlay = static_cast<IZRAudioPlay *>(ZRAudioGetInterface("IZRAudioPlay"));
    pPlay->SetVolume(100);
    pPlay->Start(kSource, 0);
    int nResult = 0;
    {
        CFeeder feeder(pPlay, CODEC_PCM, [](uint64_t) { return true; });
        nResult = run(feeder);
    }
    pPlay->Stop(kSource);
    pPlay->Release();
    return nResult;
}

int Late(zrtest::PulseServer &server)
{
    return WhileToneFeeds([&](CFeeder &feeder) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (!StartServer(server))
            return 1;
        const auto answered = Clock::now();
        zrtest::MonitorRecorder monitor(server.MonitorName(), server.Dir() + "/monitor.raw");
        const SHeard heard = ListenFrom(monitor, std::chrono::seconds(10));
        std::this_thread::sleep_until(answered + std::chrono::seconds(10));
        const std::vector<int16_t> samples = monitor.Samples();
        monitor.Stop();
        // The samples that stand for the 10 s after the server answered; the time before
        // parec recorded counts as not heard.
        const double dLateMs = Ms(heard.recording - answered);
        const size_t nTo = static_cast<size_t>(std::max(0.0, (10000 - dLateMs) * kRate / 1000));
        const size_t nBlocks = 500;
        const size_t nHeard = LoudBlocks(samples, 0, nTo);
        printf("server: %s; refused packets %u; %s; %s\n", server.ServerName(), feeder.Refused(),
               PlaybackStats().c_str(), Load().c_str());
        if (heard.nLoud < 0)
            printf("the tone was not heard within 10 s of the server's start\n");
        else
            printf("first tone %.0f ms after the server answered; heard in %zu of %zu blocks of 20 ms (%.1f %%) "
                   "of the 10 s after it (parec recorded from %.0f ms on)\n",
                   dLateMs + heard.nLoud / 8.0, nHeard, nBlocks, 100.0 * static_cast<double>(nHeard) / nBlocks,
                   dLateMs);
        return 0;
    });
}

int Reload(zrtest::PulseServer &server)
{
    return WhileToneFeeds([&](CFeeder &) {
        int nResult = 0;
        std::string list;
        for (int r = 0; r < 5 && nResult == 0; ++r) {
            std::this_thread::sleep_for(std::chrono::seconds(5));
            const auto unloaded = Clock::now();
            const bool bReloaded = server.ReloadSink();
            const auto loaded = Clock::now();
            if (!bReloaded) {
                fprintf(stderr, "the sink did not load again\n");
                nResult = 1;
                break;
            }
            zrtest::MonitorRecorder monitor(server.MonitorName(), server.Dir() + "/monitor.raw");
            const SHeard heard = ListenFrom(monitor, std::chrono::seconds(10));
            char szOne[48];
            if (heard.nLoud < 0)
                snprintf(szOne, sizeof szOne, " (not within 10 s)");
            else
                snprintf(szOne, sizeof szOne, " %.0f%s (%.0f)", Ms(heard.recording - loaded) + heard.nLoud / 8.0,
                         heard.nLoud == 0 ? "*" : "", Ms(heard.recording - unloaded) + heard.nLoud / 8.0);
            list += szOne;
        }
        printf("server: %s; %s; %s\nback after each reload (ms after the load; in brackets, after the unload):%s\n"
               "(* before parec recorded: an upper bound)\n",
               server.ServerName(), PlaybackStats().c_str(), Load().c_str(), list.c_str());
        return nResult;
    });
}

bool WriteToneWav(const std::string &path, double dSeconds)
{
    const uint32_t nSamples = static_cast<uint32_t>(dSeconds * kRate);
    std::vector<int16_t> samples(nSamples);
    for (uint32_t i = 0; i < nSamples; ++i)
        samples[i] = ToneAt(i);
    std::ofstream file(path, std::ios::binary);
    const auto put32 = [&](uint32_t v) { file.write(reinterpret_cast<const char *>(&v), 4); };
    const auto put16 = [&](uint16_t v) { file.write(reinterpret_cast<const char *>(&v), 2); };
    file.write("RIFF", 4);
    put32(36 + nSamples * 2);
    file.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(kRate);
    put32(kRate * 2);
    put16(2);
    put16(16);
    file.write("data", 4);
    put32(nSamples * 2);
    file.write(reinterpret_cast<const char *>(samples.data()), nSamples * 2);
    return static_cast<bool>(file);
}

int Tools(zrtest::PulseServer &server, int nTools)
{
    const std::string wav = server.Dir() + "/tone.wav";
    if (!WriteToneWav(wav, 2)) {
        fprintf(stderr, "cannot write %s\n", wav.c_str());
        return 1;
    }
    struct SRun {
        pid_t pid;
        std::string err;
    };
    std::vector<SRun> runs;
    for (int i = 0; i < nTools; ++i) {
        const std::string err = server.Dir() + "/tool" + std::to_string(i) + ".err";
        const pid_t pid = fork();
        if (pid == 0) {
            freopen("/dev/null", "w", stdout);
            freopen(err.c_str(), "w", stderr);
            execl(ZR_TOOL_PATH, ZR_TOOL_PATH, "play", "--json", wav.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        runs.push_back({pid, err});
    }
    int nOk = 0;
    std::string failures;
    for (const SRun &run : runs) {
        int status = 0;
        waitpid(run.pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ++nOk;
            continue;
        }
        std::ifstream file(run.err);
        std::string first;
        std::getline(file, first);
        failures += "  exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                    ": " + first + "\n";
    }
    printf("server: %s; %d of %d `zraudio play` started at once ran to the end; %s\n%s", server.ServerName(), nOk,
           nTools, Load().c_str(), failures.c_str());
    return nOk == nTools ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    const std::string arg = argc > 2 ? argv[2] : "";
    zrtest::PulseServer server("zr_probe");
    int nResult = 1;
    if (what == "late") {
        // The server starts only later, in the middle of the playback.
        nResult = Late(server);
    } else if (what == "suspend" || what == "reload" || what == "tools") {
        if (!StartServer(server))
            return 1;
        if (what == "suspend")
            nResult = Suspend(server, arg == "pcmu" ? CODEC_PCMU : CODEC_PCM);
        else if (what == "reload")
            nResult = Reload(server);
        else
            nResult = Tools(server, arg.empty() ? 40 : atoi(arg.c_str()));
    } else {
        fprintf(stderr, "usage: desktop_probe suspend [pcm|pcmu] | late | reload | tools [N]\n");
        return 2;
    }
    ZRWaveWaitCallbacks();
    ZRWaveSetBackend(nullptr);
    return nResult;
}
