// File players beside an absolute-deadline anchor, in one process, at the same moments, under
// the same load: N players (1, 100, 1000) stream one MP3 file each while N anchor threads do
// the same reading and delivery (a 640-byte chunk read from the same file, put in a packet,
// committed on a signal to the same kind of handler, released) and sleep to absolute deadlines
// 40 ms apart (clock_nanosleep with TIMER_ABSTIME). Once idle (the machine's own load, printed)
// and once with every core kept busy by as many spinning threads of this process as there are
// cores, started before the streams.
//
// Counted over the same window for both sides, per thread of each side (the thread that calls
// the handler): CPU per player-second, context switches per player-second (voluntary: wakes;
// and all), and the periods between each stream's packets: median, mean and max, and the share
// of real time (audio sent over time taken; below 1 a receiver runs dry). One wake a packet is
// 25 a second.
//
//   player_bench [--seconds S] [--players N,N,...]   (defaults: 10; 1,100,1000)
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BusyCores.h"
#include "ZRBase/Packet.h"
#include "ZRBase/ZRSignal.h"
#include "win/AudioMp3.h"
#include "win/AudioPacket.h"
#include "win/Mp3Cutter.h"
#include "testkit/TempDir.h"

namespace {

using zrbench::CBusyCores;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr uint32_t kChunk = 640; // MPEG-1 Layer III at 128 kbit/s: 40 ms
constexpr std::chrono::milliseconds kPeriod(40);
// Before the window: every stream started and past its first packets.
constexpr std::chrono::seconds kWarmUp(2);

double LoadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Arrivals of one stream's packets and the threads that delivered them.
class CStreamRecorder : public CZRObject {
public:
    explicit CStreamRecorder(size_t nReserve) { m_arrivals.reserve(nReserve); }
    int OnPacket(CZRObject *, uint32_t, void *pPacket, void *)
    {
        // Touch the payload as a host would, so both sides pay for the bytes alike.
        m_nChecksum += static_cast<const CPacket *>(pPacket)->FrameGetData()[0];
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(m_lock);
        m_arrivals.push_back(now);
        m_tid = gettid();
        return 0;
    }
    std::vector<Clock::time_point> Arrivals()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_arrivals;
    }
    pid_t Tid()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_tid;
    }

private:
    std::mutex m_lock;
    std::vector<Clock::time_point> m_arrivals;
    pid_t m_tid = 0;
    uint64_t m_nChecksum = 0;
};

// The anchor: the player's work, on a thread that sleeps to absolute deadlines.
class CAnchorStream {
public:
    CAnchorStream(const std::string &path, CStreamRecorder &recorder) : m_signal(0)
    {
        m_signal.Attach(&recorder, ZR_HANDLER(&CStreamRecorder::OnPacket));
        m_thread = std::thread([this, path] { Run(path); });
    }
    ~CAnchorStream()
    {
        m_bStop = true;
        m_thread.join();
    }

private:
    void Run(const std::string &path)
    {
        FILE *pFile = fopen(path.c_str(), "rb");
        if (!pFile)
            return;
        fseek(pFile, 4, SEEK_SET); // the header, which the player does not send either
        std::vector<char> chunk(kChunk);
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        while (!m_bStop && fread(chunk.data(), 1, kChunk, pFile) == kChunk) {
            CommitAudioPacket(m_signal, nullptr, NewMp3Packet(chunk.data(), kChunk));
            deadline.tv_nsec += 40000000;
            if (deadline.tv_nsec >= 1000000000) {
                deadline.tv_nsec -= 1000000000;
                ++deadline.tv_sec;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
            }
        }
        fclose(pFile);
    }

    IZRSignal m_signal;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// What the kernel counts for one thread of this process.
struct SThreadUsage {
    double dCpuSeconds = 0;
    long nVoluntary = 0;
    long nInvoluntary = 0;
};

SThreadUsage ThreadUsage(pid_t tid)
{
    SThreadUsage usage;
    const std::string dir = "/proc/self/task/" + std::to_string(tid);
    double dNs = 0;
    if (std::ifstream(dir + "/schedstat") >> dNs)
        usage.dCpuSeconds = dNs * 1e-9;
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            usage.nVoluntary = atol(line.c_str() + strlen("voluntary_ctxt_switches:"));
        else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            usage.nInvoluntary = atol(line.c_str() + strlen("nonvoluntary_ctxt_switches:"));
    }
    return usage;
}

SThreadUsage SideUsage(const std::vector<pid_t> &tids)
{
    SThreadUsage sum;
    for (pid_t tid : tids) {
        const SThreadUsage usage = ThreadUsage(tid);
        sum.dCpuSeconds += usage.dCpuSeconds;
        sum.nVoluntary += usage.nVoluntary;
        sum.nInvoluntary += usage.nInvoluntary;
    }
    return sum;
}

struct SSide {
    double dCpuMsPerPlayerSecond = 0;
    double dWakesPerPlayerSecond = 0;
    double dSwitchesPerPlayerSecond = 0;
    double dMedianMs = 0, dMeanMs = 0, dMaxMs = 0;
    double dShare = 0;    // all streams' audio over their time
    double dLeastShare = 0; // the slowest stream's
    size_t nStreamsCounted = 0;
};

// The periods and shares of the packets that arrived inside [from, to].
void MeasurePeriods(const std::vector<std::vector<Clock::time_point>> &streams, Clock::time_point from,
                    Clock::time_point to, SSide &side)
{
    std::vector<double> periods;
    double dAudio = 0, dTaken = 0;
    side.dLeastShare = 1e9;
    for (const std::vector<Clock::time_point> &arrivals : streams) {
        std::vector<Clock::time_point> inside;
        for (const Clock::time_point &t : arrivals)
            if (t >= from && t <= to)
                inside.push_back(t);
        if (inside.size() < 2)
            continue;
        for (size_t i = 1; i < inside.size(); ++i)
            periods.push_back(Ms(inside[i] - inside[i - 1]).count());
        const double dStreamAudio = Ms(kPeriod).count() * static_cast<double>(inside.size() - 1);
        const double dStreamTaken = Ms(inside.back() - inside.front()).count();
        dAudio += dStreamAudio;
        dTaken += dStreamTaken;
        side.dLeastShare = std::min(side.dLeastShare, dStreamAudio / dStreamTaken);
        ++side.nStreamsCounted;
    }
    if (periods.empty())
        return;
    std::sort(periods.begin(), periods.end());
    side.dMedianMs = periods[periods.size() / 2];
    double dSum = 0;
    for (double d : periods)
        dSum += d;
    side.dMeanMs = dSum / static_cast<double>(periods.size());
    side.dMaxMs = periods.back();
    side.dShare = dAudio / dTaken;
}

std::vector<pid_t> Tids(std::vector<std::unique_ptr<CStreamRecorder>> &recorders)
{
    std::set<pid_t> tids;
    for (auto &recorder : recorders)
        if (recorder->Tid() > 0)
            tids.insert(recorder->Tid());
    return {tids.begin(), tids.end()};
}

void RunCase(const std::string &path, size_t nPlayers, bool bBusy, int nSeconds)
{
    const size_t nReserve = static_cast<size_t>((nSeconds + 10) * 25 + 25);
    std::vector<std::unique_ptr<CStreamRecorder>> playerRecorders, anchorRecorders;
    for (size_t i = 0; i < nPlayers; ++i) {
        playerRecorders.push_back(std::make_unique<CStreamRecorder>(nReserve));
        anchorRecorders.push_back(std::make_unique<CStreamRecorder>(nReserve));
    }
    CBusyCores busy(bBusy);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::unique_ptr<AudioMp3>> players;
    std::vector<std::unique_ptr<CAnchorStream>> anchors;
    // Started in turns, so that neither side's streams all begin before the other's.
    for (size_t i = 0; i < nPlayers; ++i) {
        auto &player = players.emplace_back(std::make_unique<AudioMp3>());
        player->Attach(playerRecorders[i].get(), ZR_HANDLER(&CStreamRecorder::OnPacket));
        player->Start(CZRString(path.c_str()));
        anchors.push_back(std::make_unique<CAnchorStream>(path, *anchorRecorders[i]));
    }
    std::this_thread::sleep_for(kWarmUp);
    const std::vector<pid_t> playerTids = Tids(playerRecorders), anchorTids = Tids(anchorRecorders);
    const Clock::time_point from = Clock::now();
    const SThreadUsage playerBefore = SideUsage(playerTids), anchorBefore = SideUsage(anchorTids);
    std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
    const SThreadUsage playerAfter = SideUsage(playerTids), anchorAfter = SideUsage(anchorTids);
    const Clock::time_point to = Clock::now();
    const double dLoad = LoadAverage();
    const double dWindow = std::chrono::duration<double>(to - from).count();

    for (auto &player : players)
        player->Stop();
    players.clear();
    anchors.clear();

    SSide sides[2];
    const SThreadUsage *before[2] = {&playerBefore, &anchorBefore}, *after[2] = {&playerAfter, &anchorAfter};
    std::vector<std::unique_ptr<CStreamRecorder>> *recorders[2] = {&playerRecorders, &anchorRecorders};
    for (int s = 0; s < 2; ++s) {
        const double dPlayerSeconds = dWindow * static_cast<double>(nPlayers);
        sides[s].dCpuMsPerPlayerSecond = 1000.0 * (after[s]->dCpuSeconds - before[s]->dCpuSeconds) / dPlayerSeconds;
        sides[s].dWakesPerPlayerSecond = static_cast<double>(after[s]->nVoluntary - before[s]->nVoluntary) / dPlayerSeconds;
        sides[s].dSwitchesPerPlayerSecond =
            static_cast<double>(after[s]->nVoluntary + after[s]->nInvoluntary - before[s]->nVoluntary -
                                before[s]->nInvoluntary) /
            dPlayerSeconds;
        std::vector<std::vector<Clock::time_point>> streams;
        for (auto &recorder : *recorders[s])
            streams.push_back(recorder->Arrivals());
        MeasurePeriods(streams, from, to, sides[s]);
    }
    const char *names[2] = {"players", "anchor"};
    for (int s = 0; s < 2; ++s) {
        const SSide &side = sides[s];
        printf("%5zu %-4s %-7s  CPU %6.3f ms/player-s  wakes %6.1f  switches %6.1f /player-s  period median %7.3f "
               "mean %7.3f max %7.2f ms  share of real time %.4f (slowest %.4f, %zu streams)\n",
               nPlayers, bBusy ? "busy" : "idle", names[s], side.dCpuMsPerPlayerSecond, side.dWakesPerPlayerSecond,
               side.dSwitchesPerPlayerSecond, side.dMedianMs, side.dMeanMs, side.dMaxMs, side.dShare,
               side.dLeastShare, side.nStreamsCounted);
    }
    printf("%5zu %-4s players/anchor CPU %.2fx; load %.1f\n\n", nPlayers, bBusy ? "busy" : "idle",
           sides[1].dCpuMsPerPlayerSecond > 0 ? sides[0].dCpuMsPerPlayerSecond / sides[1].dCpuMsPerPlayerSecond : 0,
           dLoad);
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    int nSeconds = 10;
    std::vector<size_t> counts = {1, 100, 1000};
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            nSeconds = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--players") == 0 && i + 1 < argc) {
            counts.clear();
            for (char *p = strtok(argv[++i], ","); p; p = strtok(nullptr, ","))
                counts.push_back(static_cast<size_t>(atol(p)));
        } else {
            fprintf(stderr, "usage: %s [--seconds S] [--players N,N,...]\n", argv[0]);
            return 2;
        }
    }
    zrtest::CTempDir dir;
    const std::string path = dir / "stream.mp3";
    {
        // Long enough for the warm-up, the window and the stopping; the bytes after the header
        // do not matter to the player.
        const size_t nChunks = static_cast<size_t>(nSeconds + 10) * 25;
        std::vector<char> file(4 + nChunks * kChunk, 0x11);
        file[0] = char(0xFF), file[1] = char(0xFB), file[2] = char(0x90), file[3] = char(0x64);
        std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    printf("File players beside absolute-deadline threads doing the same work, %d s counted, %u cores\n\n", nSeconds,
           std::thread::hardware_concurrency());
    for (const bool bBusy : {false, true})
        for (size_t n : counts)
            RunCase(path, n, bBusy, nSeconds);
    return 0;
}
