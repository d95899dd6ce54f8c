// How soon capture and playback come back after the sound server is killed and started again,
// on whichever server ZR_TEST_SOUND_SERVER names (PulseAudio by default, or PipeWire, where
// pipewire-pulse is what is killed). The module's capture records the null sink's monitor while
// its playback plays a steady tone into the sink, packets handed in at their rate throughout,
// as a live host does. After each restart, counted from the moment the server answers with its
// sink again:
// - captured: the first packet to reach the capture's handler;
// - played: the first sample of the tone at the monitor, as parec (started the moment the
//   server answers) records it: the time parec's first bytes stood for plus the samples before
//   the tone. Where the tone is already there in parec's first sample, playback was back before
//   parec was, and the figure is an upper bound (the count of such restarts is printed).
//
//   server_recovery_bench [restarts]     (12 by default)
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ZRAudio/IZRAudio.h"
#include "ZRBase/Packet.h"
#include "ZRBase/ZRObject.h"
#include "platform/ZRVirtualWave.h"
#include "PulseBenchSupport.h"
#include "testkit/MonitorRecorder.h"
#include "testkit/PacketPacer.h"
#include "testkit/PulseServer.h"

namespace {

using namespace zrbench;
using Clock = std::chrono::steady_clock;
constexpr int kLoud = 2000; // the tone is at 8000; the silent sink gives 0

// Notes, since the last Reset, when the first packet came.
class Watcher : public CZRObject {
public:
    int OnFrame(CZRObject *, uint32_t, void *pParam1, void *)
    {
        const auto now = Clock::now();
        const CPacket *pPacket = static_cast<const CPacket *>(pParam1);
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_firstPacket && pPacket->FrameGetLength() > 0)
            m_firstPacket = now;
        m_cv.notify_all();
        return 0;
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_firstPacket.reset();
    }
    // False if no packet came within the limit.
    bool Wait(Clock::time_point *pPacket)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_firstPacket.has_value(); }))
            return false;
        *pPacket = *m_firstPacket;
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::optional<Clock::time_point> m_firstPacket;
};

CPacket *TonePacket(uint64_t nFirst)
{
    return PcmPacket([&](size_t i) {
        return static_cast<int16_t>(lrint(8000 * sin(2 * M_PI * 440 * static_cast<double>(nFirst + i) / 8000)));
    });
}

void Print(const char *name, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)]; };
    printf("%-9s median %7.1f ms   p10 %7.1f   p90 %7.1f   min %7.1f   max %7.1f   (%zu restarts)\n", name, at(0.5),
           at(0.1), at(0.9), values.front(), values.back(), values.size());
}

} // namespace

int main(int argc, char **argv)
{
    const int nRestarts = argc > 1 ? atoi(argv[1]) : 12;
    zrtest::PulseServer server("zr_recovery");
    if (!StartServer(server))
        return 1;
    printf("server: %s\n", server.ServerName());
    Watcher watcher;
    const SLiveHost host = StartLiveHost(&watcher, ZR_HANDLER(&Watcher::OnFrame));
    IZRAudioCapture *pCapture = host.pCapture;
    IZRAudioPlay *pPlay = host.pPlay;

    // The host: a packet every 60 ms, three ahead at the start, whatever the server does.
    std::atomic<bool> bFeeding{true};
    std::thread feeder([&] {
        zrtest::CPacketPacer pacer(3);
        for (uint64_t i = 0; bFeeding; ++i) {
            pacer.WaitTurn();
            CPacket *pPacket = TonePacket(i * AUDIO_BUFFER_BYTES / 2);
            pPlay->InputData(kSource, pPacket);
            pPacket->Release();
        }
    });

    std::vector<double> captured, played;
    int nBeforeParec = 0;
    Clock::time_point packet;
    bool bOk = watcher.Wait(&packet);
    for (int r = 0; bOk && r < nRestarts; ++r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        server.Kill();
        // Long enough for both devices to see the loss and start retrying.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        watcher.Reset();
        if (!server.Start()) {
            fprintf(stderr, "the server did not start again: %s\n", server.Error().c_str());
            bOk = false;
            break;
        }
        const auto answered = Clock::now();
        zrtest::MonitorRecorder monitor(server.MonitorName(), server.Dir() + "/monitor.raw");
        if (!monitor.Start()) {
            fprintf(stderr, "restart %d: parec did not record\n", r + 1);
            bOk = false;
            break;
        }
        // parec's first bytes began this long before they were seen (its file is polled often).
        const auto recording = Clock::now() - std::chrono::microseconds(125 * monitor.Samples().size());
        long nLoud = -1;
        for (const auto deadline = Clock::now() + std::chrono::seconds(20); nLoud < 0 && Clock::now() < deadline;) {
            const std::vector<int16_t> samples = monitor.Samples();
            const auto found = std::find_if(samples.begin(), samples.end(), [](int16_t v) { return abs(v) > kLoud; });
            if (found != samples.end())
                nLoud = found - samples.begin();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (nLoud < 0 || !watcher.Wait(&packet)) {
            fprintf(stderr, "restart %d: capture or playback did not come back within 20 s\n", r + 1);
            bOk = false;
            break;
        }
        nBeforeParec += nLoud == 0 ? 1 : 0;
        captured.push_back(std::chrono::duration<double, std::milli>(packet - answered).count());
        played.push_back(std::chrono::duration<double, std::milli>(recording + std::chrono::microseconds(125 * nLoud) - answered).count());
    }
    bFeeding = false;
    feeder.join();
    pPlay->Stop(kSource);
    pPlay->Release();
    pCapture->Detach(&watcher, ZR_HANDLER(&Watcher::OnFrame));
    pCapture->Release();
    ZRWaveWaitCallbacks();
    ZRWaveSetBackend(nullptr);
    if (!captured.empty()) {
        Print("captured", captured);
        Print("played", played);
        printf("played before parec recorded: %d of %zu restarts\n", nBeforeParec, played.size());
    }
    return bOk ? 0 : 1;
}
