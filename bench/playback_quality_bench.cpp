// Whether playback through the sound server keeps speech whole, for the module and for pacat
// (the server's own client) on the same server: ZR_TEST_SOUND_SERVER names it (PulseAudio by
// default, or PipeWire, which resamples through its 48 kHz graph). 5 s of espeak-ng speech,
// brought to 8 kHz by sox, is played N times by each, in turn, each time on a new stream, while
// parec records the null sink's monitor. Each recording is matched with the speech in 20 ms
// windows, each lined up to a fraction of a sample: the figures are the windows' correlation
// and the lag jumps (the delay moving by more than half a sample: a piece lost or repeated).
// The module gets its packets at their rate, three ahead, as from a live source.
//
//   playback_quality_bench [playbacks]     (20 by default)
//   ZR_QUALITY_VERBOSE=1      a line for each playback
//   ZR_QUALITY_KEEP=<folder>  keeps there the recordings that show lag jumps (raw, 8 kHz mono
//                             16-bit), with the speech as speech.raw
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ZRAudio/IZRAudio.h"
#include "ZRBase/Packet.h"
#include "platform/ZRVirtualWave.h"
#include "PulseBenchSupport.h"
#include "testkit/MonitorRecorder.h"
#include "testkit/PacketPacer.h"
#include "testkit/PulseServer.h"
#include "testkit/SoundMatch.h"

namespace {

using namespace zrbench;
constexpr size_t kSamples = 5 * 8000;

const char *const kText = "Most desktops play their sound through a server today. Every packet must arrive "
                          "whole and in order, with nothing lost or played twice along the way.";

// 5 s of speech at 8 kHz mono 16-bit, written to `path` too for pacat; empty when espeak-ng or
// sox is missing.
std::vector<int16_t> Speech(const zrtest::PulseServer &server, const std::string &path)
{
    const std::string wav = server.Dir() + "/speech.wav";
    if (server.RunClient({"espeak-ng", "-w", wav, kText}) != 0 ||
        server.RunClient({"sox", "-D", wav, "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw",
                          path, "trim", "0", "5"}) != 0)
        return {};
    std::vector<int16_t> speech = zrtest::ReadRawSamples(path);
    speech.resize(kSamples, 0);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(speech.data()), static_cast<std::streamsize>(2 * speech.size()));
    return speech;
}

void PlayWithModule(IZRAudioPlay &play, const std::vector<int16_t> &speech)
{
    play.Start(kSource, 0);
    zrtest::CPacketPacer pacer(3);
    for (size_t i = 0; i < speech.size(); i += kPacketSamples) {
        pacer.WaitTurn();
        CPacket *pPacket = PcmPacket([&](size_t k) { return i + k < speech.size() ? speech[i + k] : int16_t{0}; });
        play.InputData(kSource, pPacket);
        pPacket->Release();
    }
    // What is queued plays out before the source goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    play.Stop(kSource);
}

struct Tally {
    std::vector<double> medians;
    double lowest = 1;
    int nWithJumps = 0, nJumps = 0, nNotFound = 0;
    double largest = 0;

    void Add(const zrtest::SoundMatch &match)
    {
        if (match.delay < 0 || match.windows == 0) {
            ++nNotFound;
            return;
        }
        medians.push_back(match.medianCorrelation);
        lowest = std::min(lowest, match.minCorrelation);
        nWithJumps += match.lagJumps > 0 ? 1 : 0;
        nJumps += match.lagJumps;
        largest = std::max(largest, match.largestJump);
    }
    void Print(const char *name, const char *server) const
    {
        std::vector<double> sorted = medians;
        std::sort(sorted.begin(), sorted.end());
        printf("%-10s %-7s window correlation: median %.4f, lowest %.4f | lag jumps: %d in %d of %zu playbacks "
               "(largest %.1f samples) | not found: %d\n",
               server, name, sorted.empty() ? 0.0 : sorted[sorted.size() / 2], lowest, nJumps, nWithJumps,
               medians.size() + static_cast<size_t>(nNotFound), largest, nNotFound);
    }
};

} // namespace

int main(int argc, char **argv)
{
    const int nPlaybacks = argc > 1 ? atoi(argv[1]) : 20;
    zrtest::PulseServer server("zr_quality");
    if (!StartServer(server))
        return 1;
    const std::string speechPath = server.Dir() + "/speech.raw";
    const std::vector<int16_t> speech = Speech(server, speechPath);
    if (speech.empty()) {
        fprintf(stderr, "espeak-ng and sox made no speech (scripts/setup installs them)\n");
        return 1;
    }
    ZRWaveSetBackend("pulse");
    auto *pPlay = static_cast<IZRAudioPlay *>(ZRAudioGetInterface("IZRAudioPlay"));
    pPlay->SetVolume(100);
    const bool bVerbose = getenv("ZR_QUALITY_VERBOSE") != nullptr;
    const char *pszKeep = getenv("ZR_QUALITY_KEEP");
    if (pszKeep)
        std::filesystem::copy_file(speechPath, std::string(pszKeep) + "/speech.raw",
                                   std::filesystem::copy_options::overwrite_existing);

    Tally module, pacat;
    for (int i = 0; i < nPlaybacks; ++i) {
        for (bool bModule : {true, false}) {
            zrtest::MonitorRecorder recorder(server.MonitorName(), server.Dir() + "/heard.raw");
            if (!recorder.Start()) {
                fprintf(stderr, "parec did not record\n");
                return 1;
            }
            if (bModule) {
                PlayWithModule(*pPlay, speech);
            } else if (server.RunClient({"pacat", "--playback", "--raw", "--format=s16le", "--rate=8000", "--channels=1",
                                         "--device=" + server.SinkName(), speechPath}) != 0) {
                fprintf(stderr, "pacat failed\n");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            recorder.Stop();
            const std::vector<int16_t> heard = recorder.Samples();
            const zrtest::SoundMatch match = zrtest::MatchSound(heard, speech);
            if (pszKeep && match.lagJumps > 0)
                std::ofstream(std::string(pszKeep) + "/" + std::to_string(i + 1) + (bModule ? "-module" : "-pacat") + ".raw",
                              std::ios::binary)
                    .write(reinterpret_cast<const char *>(heard.data()), static_cast<std::streamsize>(2 * heard.size()));
            (bModule ? module : pacat).Add(match);
            if (bVerbose)
                printf("%2d %-6s %s\n", i + 1, bModule ? "module" : "pacat", match.Describe().c_str());
        }
    }
    pPlay->Release();
    ZRWaveWaitCallbacks();
    ZRWaveSetBackend(nullptr);
    module.Print("module", server.ServerName());
    pacat.Print("pacat", server.ServerName());
    return 0;
}
