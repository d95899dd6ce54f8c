// Time to first sound at a playback start, through a real, private sound server (PulseAudio, or
// PipeWire with ZR_TEST_SOUND_SERVER=pipewire), beside pacat on the same server. A host calls
// Start and hands in its first packet at once; measured is the time from there to the first
// sample of that packet at the null sink's monitor, which a recorder in this process reads in
// 1 ms fragments and times as they arrive.
//
// Five kinds of start, interleaved so that a change of machine load touches all alike:
// - module, new process: start_host, the smallest host: it loads the module by its path as a
//   host does, calls Start and InputData and feeds four more packets; timed from just before
//   the child is spawned.
// - pacat, new process: pacat plays the same five packets with the stream settings the module's
//   output starts with (a 15 ms target, 5 ms requests); timed the same way. The two have the
//   same work to do: start a process, connect to the server, make a stream, write, and wait for
//   the sink.
// - pacat again, in a process that has the C++ runtime loaded (LD_PRELOAD): a host of the
//   module is a C++ program, so its process has loaded libstdc++ before it loads the module
//   (the smallest host too, which links the base library). pacat is C and loads none; this is
//   pacat as a C++ host would run it.
// - a simple-API client that loads libpulse's simple API at run time, in a process with the C++
//   runtime (start_anchor_loaded): the module's process model. pacat links libpulse and runs
//   the connection on its only thread; a host loads the module at run time (which costs more
//   than linking the same libraries), and the module makes its stream on its playback thread
//   and waits for the server while libpulse's thread runs the connection, as this client does
//   on its calling thread. Same settings, same packets, paced alike.
// - module, in this process: Start and InputData from a host that has used the service before,
//   so the module's connection to the server is made already; timed from just before Start.
// pacat is the figure's anchor; the simple-API client loaded at run time is the like-for-like
// one; the last is what a running host sees.
//
// Every start is checked for lost packets: all five must follow one another at the monitor,
// sample for sample (on a server that resamples, PipeWire, only the time is measured).
//
// Then the capture start, from just before the child is spawned to its first packet: start_host
// capturing PCM beside start_anchor, a simple-API client reading its first 60 ms (the module's
// first packet holds 60 ms too), interleaved; each writes one byte to a pipe at its first
// packet, and this process times its arrival. The anchor asks for the module's 2 ms fragments
// (the fair comparison), in a process with the C++ runtime too and loaded at run time as above,
// and once more for 60 ms ones, for reference: then the null sink renders 60 ms ahead and its
// monitor hands the first read over nearly at once.
//
// The monitor is read in 1 ms fragments, so that the sink renders in 1 ms blocks whichever
// stream plays to it: read in 5 ms fragments the sink took the latency of each stream's own
// request (2.5 ms for the module's, 3.75 ms for pacat's with the server's default request), and
// the arrival of a fragment rounded every time up by up to 5 ms; the medians of two runs moved by
// a millisecond. Every start waits a random 0-10 ms first, so that no kind of start keeps one
// phase of the sink's cadence.
#include <poll.h>
#include <pulse/simple.h>
#include <stdio.h>
#include <string.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ZRAudio/IZRAudio.h"
#include "PulseBenchSupport.h"
#include "testkit/MonitorRecorder.h"
#include "ZRBase/Packet.h"
#include "testkit/PacketPacer.h"
#include "testkit/PulseServer.h"
#include "testkit/Spawn.h"
#include "platform/ZRVirtualWave.h"

namespace {

using namespace zrbench;
using Clock = std::chrono::steady_clock;

constexpr size_t kPackets = 5;
// Starts of each kind, 60 unless a number among the arguments says otherwise: with the random
// phase (see the top) and the 5 ms monitor, a median of 30 still moved by half a millisecond
// between runs.
int g_nStarts = 60;
// What a C++ host's process has loaded before it loads the module.
const zrtest::SpawnOptions kCppRuntime{.environment = {"LD_PRELOAD=libstdc++.so.6"}};
// The monitor's fragment: 1 ms (see the top), or 5 ms with --coarse, as earlier runs read it.
size_t g_nFragmentSamples = 8;

// Five packets of PCM: each opens with a click of its own sign pattern on silence, so that the
// first sample of the first packet is loud and a lost or repeated packet shows.
std::vector<int16_t> Sound()
{
    std::vector<int16_t> samples(kPackets * kPacketSamples, 0);
    for (size_t p = 0; p < kPackets; ++p) {
        for (size_t i = 0; i < 8; ++i)
            samples[p * kPacketSamples + i] = static_cast<int16_t>(((i + p) % 2 ? -1 : 1) * (12000 + 1000 * p));
    }
    return samples;
}

// Start, the first packet at once, the others at their pace after a lead of one, and Stop once
// they have had their time to play.
void PlayThroughTheModule(IZRAudioPlay &play)
{
    const std::vector<int16_t> sound = Sound();
    void *source = &play;
    play.Start(source, 0);
    zrtest::CPacketPacer pacer(2);
    for (size_t p = 0; p < kPackets; ++p) {
        pacer.WaitTurn();
        CPacket *packet = PcmPacket([&](size_t i) { return sound[p * kPacketSamples + i]; });
        play.InputData(source, packet);
        packet->Release();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    play.Stop(source);
}

// The monitor, read in 1 ms fragments as they come; each sample is timed by the arrival of its
// fragment. The null sink has no loudspeaker clock: it renders in short blocks, ahead of time,
// and the monitor passes each block on at once, so arrival here is the first moment a sample
// exists at the output. Its small delay is the same for every kind of start.
class TimedMonitor {
public:
    bool Start(const std::string &device)
    {
        pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(2 * g_nFragmentSamples);
        int error = 0;
        m_pSimple = pa_simple_new(nullptr, "start bench monitor", PA_STREAM_RECORD, device.c_str(), "monitor", &format,
                                  nullptr, &attr, &error);
        if (!m_pSimple)
            return false;
        m_thread = std::thread([this] {
            std::vector<int16_t> fragment(g_nFragmentSamples);
            int error = 0;
            while (!m_bStop && pa_simple_read(m_pSimple, fragment.data(), 2 * g_nFragmentSamples, &error) == 0) {
                const Clock::time_point now = Clock::now();
                std::lock_guard<std::mutex> lock(m_mutex);
                m_samples.insert(m_samples.end(), fragment.begin(), fragment.end());
                m_arrivals.push_back(now);
            }
        });
        return true;
    }
    ~TimedMonitor()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_pSimple)
            pa_simple_free(m_pSimple);
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples.size();
    }
    // The index of the first loud sample from `from` on, waiting up to `limit` for it; -1 if
    // none came.
    long FirstLoud(size_t from, std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (size_t i = from; i < m_samples.size(); ++i) {
                    if (std::abs(static_cast<int>(m_samples[i])) > 6000)
                        return static_cast<long>(i);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
    // When the fragment holding sample `index` came.
    Clock::time_point ArrivedAt(size_t index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals[index / g_nFragmentSamples];
    }
    std::vector<int16_t> From(size_t from)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::vector<int16_t>(m_samples.begin() + static_cast<long>(std::min(from, m_samples.size())),
                                    m_samples.end());
    }

private:
    pa_simple *m_pSimple = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::mutex m_mutex;
    std::vector<int16_t> m_samples;
    std::vector<Clock::time_point> m_arrivals; // one per fragment
};

struct Figures {
    std::vector<double> ms;
    int lost = 0;
};

// Before each start: a pause at a random phase of the server's cadence (see the top).
void RandomPhase()
{
    static std::mt19937 s_random(27);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 9999)(s_random)));
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// Milliseconds from just before `args` is spawned to the first byte it writes to standard
// output; -1 when none comes within 5 s.
double TimeToFirstByte(const std::vector<std::string> &args, zrtest::SpawnOptions options)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    RandomPhase();
    const Clock::time_point started = Clock::now();
    options.nStdout = fds[1];
    const pid_t pid = zrtest::Spawn(args, options);
    close(fds[1]);
    double dMs = -1;
    pollfd readable{fds[0], POLLIN, 0};
    char c = 0;
    if (pid > 0 && poll(&readable, 1, 5000) == 1 && read(fds[0], &c, 1) == 1)
        dMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    close(fds[0]);
    if (zrtest::WaitExit(pid) != 0)
        dMs = -1;
    return dMs;
}

// The capture starts, interleaved: module and simple-API client, each in a new process.
void CaptureStarts()
{
    struct SKind {
        const char *pszName;
        std::vector<std::string> command;
        zrtest::SpawnOptions options;
    };
    const SKind kinds[] = {
        {"module, new process", {ZR_START_HOST, ZR_MODULE_PATH, "capture"}, {}},
        {"pa_simple 2 ms fragments", {ZR_START_ANCHOR, "capture", "2"}, {}},
        {"  with the C++ runtime", {ZR_START_ANCHOR, "capture", "2"}, kCppRuntime},
        {"  loaded at run time, C++", {ZR_START_ANCHOR_LOADED, "capture", "2"}, kCppRuntime},
        {"pa_simple 60 ms fragments", {ZR_START_ANCHOR, "capture", "60"}, {}},
    };
    constexpr int kKinds = static_cast<int>(std::size(kinds));
    std::vector<double> ms[kKinds];
    int failed[kKinds] = {};
    for (int round = 0; round < g_nStarts; ++round) {
        for (int kind = 0; kind < kKinds; ++kind) {
            const double d = TimeToFirstByte(kinds[kind].command, kinds[kind].options);
            if (d < 0)
                ++failed[kind];
            else
                ms[kind].push_back(d);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    printf("\nTime from spawn to the first capture packet (60 ms of sound), %d starts each\n\n", g_nStarts);
    printf("%-26s %10s %8s %8s %8s %8s\n", "start", "median ms", "p10", "p90", "max", "failed");
    for (int kind = 0; kind < kKinds; ++kind)
        printf("%-26s %10.1f %8.1f %8.1f %8.1f %8d\n", kinds[kind].pszName, Median(ms[kind]), Percentile(ms[kind], 0.1),
               Percentile(ms[kind], 0.9), ms[kind].empty() ? 0.0 : *std::max_element(ms[kind].begin(), ms[kind].end()),
               failed[kind]);
    printf("\nmodule - pa_simple at the same fragments: %+.1f ms (goal: at most 2 ms); against the same with the C++ "
           "runtime %+.1f ms, loaded at run time as the module is %+.1f ms; against 60 ms fragments %+.1f ms\n",
           Median(ms[0]) - Median(ms[1]), Median(ms[0]) - Median(ms[2]), Median(ms[0]) - Median(ms[3]),
           Median(ms[0]) - Median(ms[4]));
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--coarse") == 0)
            g_nFragmentSamples = 40;
        else
            g_nStarts = std::max(1, atoi(argv[i]));
    }
    zrtest::PulseServer server;
    if (!StartServer(server))
        return 1;
    const std::vector<int16_t> sound = Sound();
    const std::string rawPath = server.Dir() + "/sound.raw";
    std::ofstream(rawPath, std::ios::binary)
        .write(reinterpret_cast<const char *>(sound.data()), static_cast<std::streamsize>(2 * sound.size()));
    TimedMonitor monitor;
    if (!monitor.Start(server.MonitorName())) {
        fprintf(stderr, "cannot record the monitor\n");
        return 1;
    }

    ZRWaveSetBackend("pulse");
    auto *play = static_cast<IZRAudioPlay *>(ZRAudioGetInterface("IZRAudioPlay"));
    play->SetVolume(100);
    PlayThroughTheModule(*play); // the connection of a host that has played before
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // pacat at the module's starting stream settings (pulse/PulseLatency.h): its target and its
    // request size.
    const std::vector<std::string> pacat = {"pacat",
                                            "--playback",
                                            "--raw",
                                            "--format=s16le",
                                            "--rate=8000",
                                            "--channels=1",
                                            "--latency-msec=15",
                                            "--process-time-msec=5",
                                            "--device=" + server.SinkName(),
                                            rawPath};
    struct SKind {
        const char *pszName;
        std::vector<std::string> command; // empty: in this process
        zrtest::SpawnOptions options;
    };
    const SKind kinds[] = {
        {"module, new process", {ZR_START_HOST, ZR_MODULE_PATH, "play", rawPath}, {}},
        {"pacat, new process", pacat, {}},
        {"  with the C++ runtime", pacat, kCppRuntime},
        {"pa_simple loaded, C++", {ZR_START_ANCHOR_LOADED, "play", rawPath, server.SinkName()}, kCppRuntime},
        {"module, in this process", {}, {}},
    };
    constexpr int kKinds = static_cast<int>(std::size(kinds));
    Figures figures[kKinds];
    for (int round = 0; round < g_nStarts; ++round) {
        for (int kind = 0; kind < kKinds; ++kind) {
            const size_t from = monitor.Size();
            RandomPhase();
            const Clock::time_point started = Clock::now();
            const pid_t pid = kinds[kind].command.empty() ? -1 : zrtest::Spawn(kinds[kind].command, kinds[kind].options);
            std::thread inProcess;
            if (kinds[kind].command.empty())
                inProcess = std::thread([&] { PlayThroughTheModule(*play); });
            const long nLoud = monitor.FirstLoud(from, std::chrono::milliseconds(5000));
            if (pid > 0)
                zrtest::WaitExit(pid);
            if (inProcess.joinable())
                inProcess.join();
            // What was played has reached the recording: the monitor lags a few fragments.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            // A server that resamples (PipeWire) rings the clicks out of shape: there, only the
            // time to first sound is measured.
            const bool bWhole = !server.BitExact() || zrtest::FindRun(monitor.From(from), sound) >= 0;
            if (nLoud >= 0) {
                const Clock::time_point heard = monitor.ArrivedAt(static_cast<size_t>(nLoud));
                figures[kind].ms.push_back(std::chrono::duration<double, std::milli>(heard - started).count());
            }
            if (nLoud < 0 || !bWhole)
                ++figures[kind].lost;
        }
    }
    play->Release();

    printf("Time to first sound at a playback start, %d starts each, through a private %s server\n", g_nStarts,
           server.ServerName());
    printf("(first sample of the first packet at the sink's monitor, read in %zu ms fragments)\n\n",
           g_nFragmentSamples / 8);
    printf("%-26s %10s %8s %8s %8s %12s\n", "start", "median ms", "p10", "p90", "max", "starts lost");
    for (int kind = 0; kind < kKinds; ++kind) {
        const std::vector<double> &ms = figures[kind].ms;
        printf("%-26s %10.1f %8.1f %8.1f %8.1f %9d/%d%s\n", kinds[kind].pszName, Median(ms), Percentile(ms, 0.1),
               Percentile(ms, 0.9), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), figures[kind].lost,
               g_nStarts, server.BitExact() ? "" : " (not checked: resampled)");
    }
    const auto ratio = [&](int anchor) {
        return Median(figures[anchor].ms) > 0 ? Median(figures[0].ms) / Median(figures[anchor].ms) : 0;
    };
    printf("\nmodule / pacat, both in a new process: %.2fx (goal: at most 1.2x, no start lost); against pacat with "
           "the C++ runtime %.2fx; against the simple-API client loaded at run time, the same process model, "
           "%.2fx; module - pacat %+.1f ms\n",
           ratio(1), ratio(2), ratio(3), Median(figures[0].ms) - Median(figures[1].ms));
    fflush(stdout);
    CaptureStarts();
    return 0;
}
