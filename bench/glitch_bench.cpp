// Gaps and discontinuities in a steady tone played through the sound server, for the module's
// live playback and for pacat at the same moments, on a private server with a null sink for
// each, whose monitors parec records. Each plays a 440 Hz tone: the module from packets that a
// host hands in at their rate (two ahead, as a live source's jitter buffer does), pacat from a
// file, with the stream settings the module's adaptation settled at (its target and its request
// size, so both write as often) and the real-time scheduling the backend gives its threads where
// the system grants it. The module first plays for a settling time (its stream probes down from
// its start level every ten seconds); then both play the same counted 60 s. Once idle (the
// machine's own load, printed), once with every core kept busy by as many spinning threads as
// there are cores, from the start of the settling time: the adaptation settles under the load
// it is counted under.
//
// A gap is a run of at least 1 ms of silence inside the tone; a discontinuity is a sample off
// the sine by more than a tenth of its amplitude (a piece lost or repeated without silence).
// Also printed: CPU time of the process per second of audio (module: the host's feeding thread
// included) and pacat's, the module's split by thread; the same again with both playing at
// once, the fair comparison (see PlaybackCpuSideBySide), with each side's wakes a second; and
// capture's beside parec's in the same way.
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BusyCores.h"
#include "ZRAudio/IZRAudio.h"
#include "PulseBenchSupport.h"
#include "testkit/Spawn.h"
#include "testkit/MonitorRecorder.h"
#include "ZRBase/Packet.h"
#include "testkit/PacketPacer.h"
#include "testkit/PulseServer.h"
#include "ZRBase/ZRObject.h"
#include "ZRBase/ZRSignal.h"
#include "platform/ZRVirtualWave.h"
#include "pulse/PulseLatency.h"

namespace {

using namespace zrbench;

constexpr double kHz = 440;
constexpr double kAmplitude = 8000;
constexpr int kCountedSeconds = 60;
constexpr int kSettleSeconds = 32;
// The priority the backend asks for its own threads (PulseRealtime.cpp).
constexpr int kRealtimePriority = 4;

double LoadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// CPU seconds, and wakes (voluntary context switches: each return from a wait), of all of a
// process's threads. Equal wakes with unequal CPU tell work per wake from waking more often.
struct SUsage {
    double dCpuSeconds = -1;
    long nWakes = 0;
    long nFaults = 0; // minor page faults: memory mapped afresh, such as shared memory mapped again
};

SUsage UsageOf(const rusage &usage)
{
    return {static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6,
            usage.ru_nvcsw, usage.ru_minflt};
}

SUsage ProcessUsage()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return UsageOf(usage);
}

double ProcessCpuSeconds() { return ProcessUsage().dCpuSeconds; }

// The tone repeats every 200 samples (11 periods of 440 Hz at 8000 Hz): one table serves the
// module's packets and pacat's file alike, and the feeding thread computes nothing while its
// CPU is counted, as pacat only reads its file.
constexpr int kToneSamples = 200;

int16_t ToneAt(uint64_t n)
{
    static const std::vector<int16_t> tone = [] {
        std::vector<int16_t> samples(kToneSamples);
        for (int i = 0; i < kToneSamples; ++i)
            samples[static_cast<size_t>(i)] =
                static_cast<int16_t>(lround(kAmplitude * sin(2.0 * M_PI * kHz * i / kRate)));
        return samples;
    }();
    return tone[n % kToneSamples];
}

struct SGlitches {
    int nGaps = 0;
    int nDiscontinuities = 0;
    // Where each gap or discontinuity began, in seconds from the first loud sample, so that one
    // can be laid beside what the stream did then.
    std::string where;
};

void NoteWhere(SGlitches &glitches, const char *pszKind, size_t nSample, size_t nFirst)
{
    char szAt[48];
    snprintf(szAt, sizeof szAt, "%s%s %.3f s", glitches.where.empty() ? "" : ", ", pszKind,
             static_cast<double>(nSample - nFirst) / kRate);
    glitches.where += szAt;
}

// In the stretch from the first to the last loud sample of `samples`, less its first and last
// 20 ms. A recording that begins inside the tone (the module's, which is playing when its
// recorder starts) opens on a resampler's transient on a server that resamples (PipeWire), and
// one whose tone is cut off (the module's again: the host stops feeding at whatever phase the
// tone has reached then, where pacat's file ends on a zero crossing) closes on one; both are the
// recording's bounds, not the stream's.
constexpr size_t kSkippedAtEnds = kRate / 50;

SGlitches CountGlitches(const std::vector<int16_t> &samples)
{
    SGlitches glitches;
    size_t nFirst = 0, nLast = samples.size();
    while (nFirst < samples.size() && abs(samples[nFirst]) < kAmplitude / 2)
        ++nFirst;
    while (nLast > nFirst && abs(samples[nLast - 1]) < kAmplitude / 2)
        --nLast;
    const double dCoefficient = 2.0 * cos(2.0 * M_PI * kHz / kRate);
    size_t nSilent = 0;
    bool bInGlitch = false;
    for (size_t i = nFirst + kSkippedAtEnds + 2; i + kSkippedAtEnds < nLast; ++i) {
        if (samples[i] == 0) {
            if (++nSilent == kRate / 1000) {
                ++glitches.nGaps;
                NoteWhere(glitches, "gap", i, nFirst);
            }
            continue;
        }
        // A sine follows x[n] = c x[n-1] - x[n-2]; a splice does not. Only where the two
        // samples before are sound too.
        const bool bAfterSilence = nSilent > 0 || samples[i - 1] == 0 || samples[i - 2] == 0;
        nSilent = 0;
        const double dPredicted = dCoefficient * samples[i - 1] - samples[i - 2];
        const bool bOff = !bAfterSilence && fabs(samples[i] - dPredicted) > kAmplitude / 10;
        if (bOff && !bInGlitch) {
            ++glitches.nDiscontinuities;
            NoteWhere(glitches, "discontinuity", i, nFirst);
        }
        bInGlitch = bOff;
    }
    return glitches;
}

// CPU seconds and wakes (voluntary context switches) of this process's threads so far, by
// thread name (threads of one name summed). Wakes by thread tell a thread that wakes often
// from one that does much each time: a wake costs this much on its own (see WakeCost).
struct SThreadUsage {
    double dCpuSeconds = 0;
    long nWakes = 0;
};

std::map<std::string, SThreadUsage> ThreadUsage()
{
    std::map<std::string, SThreadUsage> usage;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name, line;
        double dNs = 0;
        if (!std::getline(std::ifstream(task.path() / "comm"), name) ||
            !(std::ifstream(task.path() / "schedstat") >> dNs))
            continue;
        SThreadUsage &thread = usage[name];
        thread.dCpuSeconds += dNs * 1e-9;
        std::ifstream status(task.path() / "status");
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                thread.nWakes += atol(line.c_str() + line.find(':') + 1);
    }
    return usage;
}

// Starts `args` with this process's environment (the private server's); -1 when it could not
// be run. The child gets the real-time scheduling the backend asks for its threads where the
// system grants it, and runs time-shared where not.
pid_t SpawnClient(const std::vector<std::string> &args)
{
    return zrtest::Spawn(args, {.nRealtimePriority = kRealtimePriority});
}

// Waits until `pid` (from SpawnClient) exits; its usage, its own children's included (CPU -1
// when it could not be run).
SUsage WaitClient(pid_t pid)
{
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return {};
    return UsageOf(usage);
}

CPacket *TonePacket(uint64_t nFirst)
{
    return PcmPacket([&](size_t i) { return ToneAt(nFirst + i); });
}

// Hands tone packets to playback as a live host does: two ahead, then at their rate.
class CToneFeed {
public:
    explicit CToneFeed(IZRAudioPlay *pPlay) : m_pPlay(pPlay) {}

    void Play(int nSeconds) { PlayPackets(nSeconds * 1000 / 60); }
    void PlayPackets(int nPackets)
    {
        for (int i = 0; i < nPackets; ++i) {
            m_pacer.WaitTurn();
            CPacket *pPacket = TonePacket(m_nSample);
            m_nSample += kPacketSamples;
            m_pPlay->InputData(kSource, pPacket);
            pPacket->Release();
        }
    }

private:
    IZRAudioPlay *m_pPlay;
    zrtest::CPacketPacer m_pacer{3};
    uint64_t m_nSample = 0;
};

// `nSeconds` of the tone as pacat reads it.
void WriteTone(const std::string &path, int nSeconds)
{
    std::vector<int16_t> tone(static_cast<size_t>(nSeconds) * kRate);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = ToneAt(i);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(tone.data()),
                                                 static_cast<std::streamsize>(2 * tone.size()));
}

// pacat playing `path` with the module's stream settings: its target and its request size (the
// server asks for more each time that much has played, so both write as often).
std::vector<std::string> PacatArgs(const std::string &path, unsigned nTargetMs)
{
    return {"pacat", "--playback", "--raw", "--format=s16le", "--rate=8000", "--channels=1",
            "--latency-msec=" + std::to_string(nTargetMs),
            "--process-time-msec=" + std::to_string(zrwave::CPulseLatency::RequestMsFor(nTargetMs)), path};
}

// "name ms/wakes, ..." per second of audio, of the CPU each thread name took since `before`
// and how often it woke. "glitch_bench" is the host's feeding thread, "zr-wave" the wave
// layer's callback thread.
std::string ThreadSplit(const std::map<std::string, SThreadUsage> &before, int nSeconds)
{
    std::string split;
    for (const auto &[name, usage] : ThreadUsage()) {
        const auto was = before.find(name);
        const SThreadUsage earlier = was == before.end() ? SThreadUsage{} : was->second;
        char szPart[80];
        snprintf(szPart, sizeof szPart, "%s%s %.2f/%ld", split.empty() ? "" : ", ", name.c_str(),
                 1000.0 * (usage.dCpuSeconds - earlier.dCpuSeconds) / nSeconds,
                 (usage.nWakes - earlier.nWakes) / nSeconds);
        split += szPart;
    }
    return split;
}

struct SResult {
    SGlitches glitches;
    unsigned nTargetMs = 0;
    unsigned long nUnderflows = 0;
    // The module's only: how often the server asked for nothing for 100 ms or more, after which
    // the backend drops what waited meanwhile, and how much it dropped: a glitch beside a stall
    // followed a pause of the server's.
    unsigned long nStalls = 0;
    unsigned long nDroppedMs = 0;
    double dCpuPerSecond = 0;
    std::string threads; // where the module's CPU went, by thread
    std::string targetChanges; // when the module's stream changed its target in the minute
    double dLoad = 0;
};

void Print(const char *pszWho, bool bBusy, const SResult &result)
{
    char szCpu[64] = "n/a (the spinning threads are this process's)";
    if (result.dCpuPerSecond >= 0)
        snprintf(szCpu, sizeof szCpu, "%.2f ms per s of audio", 1000.0 * result.dCpuPerSecond);
    printf("%-7s %-5s: %d gaps, %d discontinuities in %d s; target %u ms, %lu underflows of its own; CPU %s; "
           "load %.1f\n",
           pszWho, bBusy ? "busy" : "idle", result.glitches.nGaps, result.glitches.nDiscontinuities, kCountedSeconds,
           result.nTargetMs, result.nUnderflows, szCpu, result.dLoad);
    if (result.nStalls > 0)
        printf("        %lu stalls of the server, %lu ms dropped after them\n", result.nStalls, result.nDroppedMs);
    if (!result.glitches.where.empty())
        printf("        at: %s\n", result.glitches.where.c_str());
    if (!result.targetChanges.empty())
        printf("        stream: %s\n", result.targetChanges.c_str());
    if (!result.threads.empty())
        printf("        by thread, ms of CPU/wakes per s of audio: %s\n", result.threads.c_str());
    fflush(stdout);
}

// The sink pacat plays to in the glitch minute, beside the module's own (the default): each has
// its own monitor, so the two are heard apart while they play at the same moments.
const char *const kPacatSink = "zr_glitch_pacat";

bool AddPacatSink(const zrtest::PulseServer &server)
{
    std::vector<std::string> load = {"pactl", "load-module", "module-null-sink", std::string("sink_name=") + kPacatSink,
                                     "rate=8000", "channels=1", "format=s16le"};
    if (server.Server() == zrtest::ServerDaemon::PulseAudio)
        load.push_back("norewinds=1");
    return server.RunClient(load) == 0;
}

// The module and pacat in the same counted minute: the module settles first (pacat has no
// adaptation to settle), then both play at once, pacat at the target the module settled at, each
// to its own sink, under the same load.
void GlitchMinute(const zrtest::PulseServer &server, bool bBusy, SResult &module, SResult &pacat)
{
    auto *pPlay = static_cast<IZRAudioPlay *>(ZRAudioGetInterface("IZRAudioPlay"));
    pPlay->SetVolume(100);
    pPlay->Start(kSource, 0);
    CToneFeed feed(pPlay);
    const std::string counted = server.Dir() + "/tone.raw";
    WriteTone(counted, kCountedSeconds);
    unsigned long nUnderflowsBefore = 0, nStallsBefore = 0, nDroppedBefore = 0;
    {
        CBusyCores busy(bBusy);
        feed.Play(kSettleSeconds);
        ZRWavePulsePlaybackStats(&nUnderflowsBefore, &pacat.nTargetMs);
        ZRWavePulsePlaybackStalls(&nStallsBefore, &nDroppedBefore);
        zrtest::MonitorRecorder moduleRecorder(server.MonitorName(), server.Dir() + "/module.raw");
        zrtest::MonitorRecorder pacatRecorder(std::string(kPacatSink) + ".monitor", server.Dir() + "/pacat.raw");
        moduleRecorder.Start();
        pacatRecorder.Start();
        std::vector<std::string> args = PacatArgs(counted, pacat.nTargetMs);
        args.insert(args.end() - 1, std::string("--device=") + kPacatSink);
        const pid_t pid = SpawnClient(args);
        const double dCpu = ProcessCpuSeconds();
        const std::map<std::string, SThreadUsage> threadsBefore = ThreadUsage();
        // Second by second, noting each change of the stream's target, to lay beside the
        // glitches' times (both counted from about the start of the recording).
        unsigned nTargetMs = pacat.nTargetMs;
        for (int nSecond = 0; nSecond < kCountedSeconds; ++nSecond) {
            feed.PlayPackets((nSecond + 1) * 1000 / 60 - nSecond * 1000 / 60);
            unsigned nNow = 0;
            ZRWavePulsePlaybackStats(nullptr, &nNow);
            if (nNow != nTargetMs) {
                char szChange[48];
                snprintf(szChange, sizeof szChange, "%starget %u ms by %d s", module.targetChanges.empty() ? "" : ", ",
                         nNow, nSecond + 1);
                module.targetChanges += szChange;
                nTargetMs = nNow;
            }
        }
        // The spinning threads are this process's too: CPU only when idle.
        if (bBusy) {
            module.dCpuPerSecond = -1;
        } else {
            module.dCpuPerSecond = (ProcessCpuSeconds() - dCpu) / kCountedSeconds;
            module.threads = ThreadSplit(threadsBefore, kCountedSeconds);
        }
        pacat.dCpuPerSecond = WaitClient(pid).dCpuSeconds / kCountedSeconds;
        module.dLoad = pacat.dLoad = LoadAverage();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        moduleRecorder.Stop();
        pacatRecorder.Stop();
        module.glitches = CountGlitches(moduleRecorder.Samples());
        pacat.glitches = CountGlitches(pacatRecorder.Samples());
    }
    ZRWavePulsePlaybackStats(&module.nUnderflows, &module.nTargetMs);
    module.nUnderflows -= nUnderflowsBefore;
    ZRWavePulsePlaybackStalls(&module.nStalls, &module.nDroppedMs);
    module.nStalls -= nStallsBefore;
    module.nDroppedMs -= nDroppedBefore;
    pPlay->Stop(kSource);
    pPlay->Release();
    ZRWaveWaitCallbacks();
}

// One round of a side-by-side comparison: `client` runs while `work` plays or records
// `nSeconds` of audio in this process. Per second of audio: our CPU and the client's (-1 when
// it could not be run), both sides' wakes and page faults (the client's start included), and
// ours split by thread.
struct SRound {
    double dOurs = 0;
    double dClient = -1;
    long nOurWakes = 0;
    long nClientWakes = 0;
    long nOurFaults = 0;
    long nClientFaults = 0;
    std::string threads;

    double Ratio() const { return dClient > 0 ? dOurs / dClient : -1; }
};

template <typename F>
SRound SideBySideRound(const std::vector<std::string> &client, int nSeconds, F work)
{
    const pid_t pid = SpawnClient(client);
    const SUsage before = ProcessUsage();
    const std::map<std::string, SThreadUsage> threadsBefore = ThreadUsage();
    work();
    const SUsage after = ProcessUsage();
    SRound round;
    round.dOurs = (after.dCpuSeconds - before.dCpuSeconds) / nSeconds;
    round.nOurWakes = (after.nWakes - before.nWakes) / nSeconds;
    round.nOurFaults = (after.nFaults - before.nFaults) / nSeconds;
    round.threads = ThreadSplit(threadsBefore, nSeconds);
    const SUsage usage = WaitClient(pid);
    if (usage.dCpuSeconds >= 0)
        round.dClient = usage.dCpuSeconds / nSeconds;
    round.nClientWakes = usage.nWakes / nSeconds;
    round.nClientFaults = usage.nFaults / nSeconds;
    return round;
}

// The median of the rounds' ratios, leaving out rounds whose client could not be run.
void PrintMedian(const char *pszWhat, const char *pszClient, const std::vector<SRound> &rounds)
{
    std::vector<double> ratios;
    for (const SRound &round : rounds)
        if (round.Ratio() > 0)
            ratios.push_back(round.Ratio());
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty())
        printf("%s: module %.2fx %s (median of %zu rounds)\n", pszWhat, ratios[ratios.size() / 2], pszClient,
               ratios.size());
}

// CPU per second of a thread that does nothing but wait for a message that never comes, 10 ms
// at a time, as the playback thread's loop waits between its turns: what waking a hundred times a
// second costs on this machine by itself (on a virtual machine a wake is dear). Measured while
// nothing else of this process runs.
double WakeCost()
{
    constexpr int kTurns = 300;
    double dMs = 0;
    std::thread([&] {
        std::mutex mutex;
        std::condition_variable cv;
        const auto tStart = std::chrono::steady_clock::now();
        timespec before{}, after{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        std::unique_lock<std::mutex> lock(mutex);
        for (int i = 0; i < kTurns; ++i)
            cv.wait_for(lock, std::chrono::milliseconds(10));
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        const double dCpuMs = 1e3 * static_cast<double>(after.tv_sec - before.tv_sec) +
                              1e-6 * static_cast<double>(after.tv_nsec - before.tv_nsec);
        dMs = dCpuMs / dSeconds;
    }).join();
    return dMs;
}

// CPU of a live playback per second of audio beside pacat, the two playing at the same time to
// the same sink, with pacat at the settings the module's stream has settled at. Played one after
// the other (as the glitch rounds do) the two figures moved by up to half between runs on an idle
// machine, each alone, so their ratio said more about the moment than about either. At once,
// both pay for the same state of the machine. Five rounds, each printed, and their median:
// even at once, single rounds still ranged from 1.0x to 1.4x.
void PlaybackCpuSideBySide(const zrtest::PulseServer &server)
{
    constexpr int kRounds = 5;
    constexpr int kSeconds = 30;
    auto *pPlay = static_cast<IZRAudioPlay *>(ZRAudioGetInterface("IZRAudioPlay"));
    pPlay->SetVolume(100);
    pPlay->Start(kSource, 0);
    CToneFeed feed(pPlay);
    feed.Play(kSettleSeconds);
    const std::string tone = server.Dir() + "/side.raw";
    WriteTone(tone, kSeconds);
    std::vector<SRound> rounds;
    for (int i = 0; i < kRounds; ++i) {
        unsigned nTargetMs = 0;
        ZRWavePulsePlaybackStats(nullptr, &nTargetMs);
        const SRound &round =
            rounds.emplace_back(SideBySideRound(PacatArgs(tone, nTargetMs), kSeconds, [&] { feed.Play(kSeconds); }));
        printf("side by side %d: module %.2f ms per s of audio (%s), pacat %.2f; %.2fx; wakes per s: module %ld, "
               "pacat %ld; page faults per s: module %ld, pacat %ld; target %u ms; load %.1f\n",
               i + 1, 1000.0 * round.dOurs, round.threads.c_str(), 1000.0 * round.dClient, round.Ratio(),
               round.nOurWakes, round.nClientWakes, round.nOurFaults, round.nClientFaults, nTargetMs, LoadAverage());
        fflush(stdout);
    }
    pPlay->Stop(kSource);
    pPlay->Release();
    ZRWaveWaitCallbacks();
    PrintMedian("side by side", "pacat", rounds);
    printf("a thread that only waits 10 ms at a time (the playback thread's turn): %.2f ms per s; load %.1f\n",
           WakeCost(), LoadAverage());
}

class CPacketCounter : public CZRObject {
public:
    int OnFrame(CZRObject *, uint32_t, void *, void *)
    {
        m_nPackets.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    std::atomic<long> m_nPackets{0};
};

// CPU of a live capture per second of audio beside parec with 2 ms fragments (the backend's),
// both recording the same source at the same time, for the reason given for playback above.
void CaptureCpuSideBySide()
{
    constexpr int kRounds = 5;
    constexpr int kSeconds = 20;
    auto *pCapture = static_cast<IZRAudioCapture *>(ZRAudioGetInterface("IZRAudioCapture"));
    CPacketCounter counter;
    pCapture->SetCodec(CODEC_PCMA);
    pCapture->Attach(&counter, ZR_HANDLER(&CPacketCounter::OnFrame));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<std::string> parec = {"timeout", "-s", "INT", "--preserve-status", std::to_string(kSeconds) + "s",
                                            "parec", "--raw", "--format=s16le", "--rate=8000", "--channels=1",
                                            "--latency-msec=2", "/dev/null"}; // timeout's own share is negligible
    std::vector<SRound> rounds;
    for (int i = 0; i < kRounds; ++i) {
        const SRound &round = rounds.emplace_back(
            SideBySideRound(parec, kSeconds, [&] { std::this_thread::sleep_for(std::chrono::seconds(kSeconds)); }));
        printf("capture side by side %d: module %.2f ms per s of audio (A-law packets; %s), parec %.2f (2 ms "
               "fragments, to /dev/null); %.2fx; wakes per s: module %ld, parec %ld; page faults per s: "
               "module %ld, parec %ld; load %.1f\n",
               i + 1, 1000.0 * round.dOurs, round.threads.c_str(), 1000.0 * round.dClient, round.Ratio(),
               round.nOurWakes, round.nClientWakes, round.nOurFaults, round.nClientFaults, LoadAverage());
        fflush(stdout);
    }
    pCapture->Detach(&counter, ZR_HANDLER(&CPacketCounter::OnFrame));
    pCapture->Release();
    ZRWaveWaitCallbacks();
    PrintMedian("capture side by side", "parec", rounds);
}

} // namespace

// With "playback" (the glitch rounds and playback's CPU) or "capture" (capture's CPU) only that
// part, so that one figure can be looked into without the whole run. A PulseAudio server hands
// out its sound in memfd shared memory, as a desktop's server does; with --posix-shm in the POSIX
// shared memory of the tests' servers, which makes a client map and unmap it over and over.
// With --minutes N the glitch minute is played N times idle and N times busy: a rare splice
// shows itself only over many minutes.
int main(int argc, char **argv)
{
    std::string only;
    zrtest::PulseServerOptions options;
    options.sinkName = "zr_glitch";
    options.memfd = true;
    int nMinutes = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--posix-shm")
            options.memfd = false;
        else if (arg == "--minutes" && i + 1 < argc && atoi(argv[i + 1]) > 0)
            nMinutes = atoi(argv[++i]);
        else if ((arg == "playback" || arg == "capture") && only.empty())
            only = arg;
        else {
            fprintf(stderr, "usage: %s [playback|capture] [--posix-shm] [--minutes N]\n", argv[0]);
            return 2;
        }
    }
    std::string error;
    options.server = zrtest::ServerDaemonFromEnvironment(&error);
    if (!error.empty()) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    zrtest::PulseServer server(options);
    if (!StartServer(server))
        return 1;
    // memfd is PulseAudio's setting; PipeWire shares memory its own way.
    const bool bPulseAudio = options.server == zrtest::ServerDaemon::PulseAudio;
    printf("server: %s%s\n", server.ServerName(),
           !bPulseAudio ? "" : options.memfd ? ", memfd shared memory" : ", POSIX shared memory");
    ZRWaveSetBackend("pulse");
    if (only != "capture") {
        if (!AddPacatSink(server)) {
            fprintf(stderr, "cannot make pacat's sink\n");
            return 1;
        }
        for (const bool bBusy : {false, true}) {
            for (int i = 0; i < nMinutes; ++i) {
                SResult module, pacat;
                GlitchMinute(server, bBusy, module, pacat);
                Print("module", bBusy, module);
                Print("pacat", bBusy, pacat);
            }
        }
        PlaybackCpuSideBySide(server);
    }
    if (only != "playback")
        CaptureCpuSideBySide();
    ZRWaveSetBackend(nullptr);
    return 0;
}
