// Soak: capture, playback and two file players run together for a long time against a private
// sound server that is killed and restarted at a fixed period. Every 10 s it prints the
// process's resident memory, threads and open descriptors; after every restart, how long
// capture took to deliver again and whether the played tone came back through the server's
// monitor. Outside CI (it takes as long as it is told to).
//
//   zr_soak [minutes (30)] [restart period in seconds (120)]
#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ZRAudio/IZRAudio.h"
#include "ZRBase/Packet.h"
#include "testkit/PulseServer.h"
#include "testkit/WaitUntil.h"
#include "ZRBase/ZRCodec.h"
#include "testkit/Spawn.h"

namespace {

using Clock = std::chrono::steady_clock;
// After a restart, capture and the played tone have this long to come back.
constexpr std::chrono::seconds kRecoveryLimit{15};
constexpr std::chrono::milliseconds kPoll{5};

// Counts capture packets and those that carry the played tone (louder than silence).
class CaptureCounter : public CZRObject {
public:
    int OnFrame(CZRObject *, uint32_t, void *pParam1, void *)
    {
        const auto *pPacket = static_cast<const CPacket *>(pParam1);
        int16_t pcm[480];
        const int n = DecodeAudioPCMA(pPacket->FrameGetData(), static_cast<int>(std::min<uint32_t>(pPacket->FrameGetLength(), 480)), pcm);
        double energy = 0;
        for (int i = 0; i < n; ++i)
            energy += double(pcm[i]) * pcm[i];
        ++m_nPackets;
        if (n > 0 && sqrt(energy / n) > 500)
            ++m_nLoud;
        return 0;
    }
    std::atomic<uint64_t> m_nPackets{0};
    std::atomic<uint64_t> m_nLoud{0};
};

class PlayerCounter : public CZRObject {
public:
    int OnFrame(CZRObject *, uint32_t, void *, void *)
    {
        ++m_nPackets;
        return 0;
    }
    std::atomic<uint64_t> m_nPackets{0};
};

long StatusField(const char *pszField)
{
    FILE *p = fopen("/proc/self/status", "r");
    char line[256];
    long value = -1;
    while (p && fgets(line, sizeof line, p)) {
        if (strncmp(line, pszField, strlen(pszField)) == 0)
            value = atol(line + strlen(pszField));
    }
    if (p)
        fclose(p);
    return value;
}

int OpenFds()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n - 3; // ".", ".." and the descriptor of the listing itself
}

} // namespace

int main(int argc, char **argv)
{
    const double fMinutes = argc > 1 ? atof(argv[1]) : 30;
    const int nRestartSeconds = argc > 2 ? atoi(argv[2]) : 120;

    zrtest::PulseServer server;
    if (!server.Start()) {
        fprintf(stderr, "soak: no server: %s\n", server.Error().c_str());
        return 1;
    }
    // The players convert into "tmp.mp3" in the current folder: the server's, which goes with it.
    std::filesystem::current_path(server.Dir());
    using zrtest::Run;
    if (!Run({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed", "prompt.wav", "synth", "3", "sine",
              "300-1200", "vol", "0.5"}) ||
        !Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "music.wav", "synth", "4", "sine",
              "200-2000", "vol", "0.5"}) ||
        !Run({"lame", "--quiet", "-b", "128", "music.wav", "music.mp3"})) {
        fprintf(stderr, "soak: cannot make the files (sox, lame)\n");
        return 1;
    }

    CaptureCounter captured;
    auto *pCapture = static_cast<IZRAudioCapture *>(ZRAudioGetInterface("IZRAudioCapture"));
    auto *pPlay = static_cast<IZRAudioPlay *>(ZRAudioGetInterface("IZRAudioPlay"));
    auto *pPlayerWav = static_cast<IZRAudioWavPlay *>(ZRAudioGetInterface("IZRAudioWavPlay"));
    auto *pPlayerMp3 = static_cast<IZRAudioWavPlay *>(ZRAudioGetInterface("IZRAudioWavPlay"));
    if (!pCapture || !pPlay || !pPlayerWav || !pPlayerMp3) {
        fprintf(stderr, "soak: the module gave no object\n");
        return 1;
    }
    PlayerCounter playedWav, playedMp3;
    pCapture->SetCodec(CODEC_PCMA);
    pCapture->Attach(&captured, ZR_HANDLER(&CaptureCounter::OnFrame));
    pPlayerWav->Attach(&playedWav, ZR_HANDLER(&PlayerCounter::OnFrame));
    pPlayerMp3->Attach(&playedMp3, ZR_HANDLER(&PlayerCounter::OnFrame));

    // Playback: a 1 kHz tone in A-law, one 60 ms packet per 60 ms, from one source.
    std::atomic<bool> bRunning{true};
    void *const pSource = reinterpret_cast<void *>(uintptr_t(0x50AC));
    pPlay->Start(pSource, 0);
    pPlay->SetVolume(100);
    std::thread feeder([&] {
        int16_t pcm[480];
        for (int i = 0; i < 480; ++i)
            pcm[i] = static_cast<int16_t>(8000 * sin(2 * M_PI * 1000 * i / 8000.0));
        uint8_t alaw[480];
        EncodeAudioPCMA(pcm, 480, alaw);
        auto next = Clock::now();
        while (bRunning) {
            if (CPacket *p = CPacket::Acquire(480, 0)) {
                p->FrameInit();
                p->FrameSetType(FRAME_TYPE_AUDIO);
                p->FrameSetCodec(CODEC_PCMA);
                p->FrameSetFreq(8000);
                p->FrameSetLength(480);
                memcpy(p->FrameGetData(), alaw, 480);
                pPlay->InputData(pSource, p);
                p->Release();
            }
            next += std::chrono::milliseconds(60);
            std::this_thread::sleep_until(next);
        }
    });
    // The players start their files again and again: a WAV (converted each time) and an MP3.
    std::thread starter([&] {
        while (bRunning) {
            pPlayerWav->Start(CZRString("prompt.wav"));
            pPlayerMp3->Start(CZRString("music.mp3"));
            for (int i = 0; i < 50 && bRunning; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(fMinutes * 60);
    auto nextSample = start;
    auto nextRestart = start + std::chrono::seconds(nRestartSeconds);
    int nRestarts = 0, nRecovered = 0;
    std::vector<double> recoverMs;
    printf("   t(s)  RSS(kB) threads fds  captured  loud  wav-pkts mp3-pkts\n");
    while (Clock::now() < end) {
        const auto now = Clock::now();
        if (now >= nextSample) {
            printf("%7.0f %8ld %7ld %4d %9llu %5llu %9llu %8llu\n",
                   std::chrono::duration<double>(now - start).count(), StatusField("VmRSS:"), StatusField("Threads:"),
                   OpenFds(), (unsigned long long)captured.m_nPackets.load(), (unsigned long long)captured.m_nLoud.load(),
                   (unsigned long long)playedWav.m_nPackets.load(), (unsigned long long)playedMp3.m_nPackets.load());
            fflush(stdout);
            nextSample += std::chrono::seconds(10);
        }
        if (now >= nextRestart) {
            server.Kill();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            ++nRestarts;
            if (!server.Start()) {
                fprintf(stderr, "soak: the server did not come back: %s\n", server.Error().c_str());
                break;
            }
            const auto answered = Clock::now();
            const uint64_t nPackets = captured.m_nPackets, nLoud = captured.m_nLoud;
            const bool bCapture = zrtest::WaitUntil([&] { return captured.m_nPackets > nPackets; }, kPoll, kRecoveryLimit);
            const double fMs = std::chrono::duration<double, std::milli>(Clock::now() - answered).count();
            const bool bTone = zrtest::WaitUntil([&] { return captured.m_nLoud > nLoud + 5; }, kPoll, kRecoveryLimit);
            printf("restart %d: capture %s after %.0f ms, played tone %s\n", nRestarts, bCapture ? "back" : "NOT back",
                   fMs, bTone ? "heard" : "NOT heard");
            if (bCapture && bTone) {
                ++nRecovered;
                recoverMs.push_back(fMs);
            }
            nextRestart = Clock::now() + std::chrono::seconds(nRestartSeconds);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    bRunning = false;
    feeder.join();
    starter.join();
    pPlayerWav->Stop();
    pPlayerMp3->Stop();
    pPlayerWav->Detach(&playedWav, ZR_HANDLER(&PlayerCounter::OnFrame));
    pPlayerMp3->Detach(&playedMp3, ZR_HANDLER(&PlayerCounter::OnFrame));
    // A player is destroyed by its holder; capture and playback by their last Release.
    delete pPlayerWav;
    delete pPlayerMp3;
    pPlay->Stop(pSource);
    pPlay->Release();
    pCapture->Detach(&captured, ZR_HANDLER(&CaptureCounter::OnFrame));
    pCapture->Release();
    std::sort(recoverMs.begin(), recoverMs.end());
    printf("restarts %d, recovered %d; capture back after median %.0f ms, max %.0f ms\n", nRestarts, nRecovered,
           recoverMs.empty() ? 0.0 : recoverMs[recoverMs.size() / 2], recoverMs.empty() ? 0.0 : recoverMs.back());
    return nRecovered == nRestarts ? 0 : 1;
}
