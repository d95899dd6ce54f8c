// Plays two live streams that compete for the sound output, as two calls of a media client
// would: A plays; B starts and takes over, while A's packets keep coming and are refused;
// B stops and A plays again. The streams are tones (A 440 Hz, B 660 Hz) sent as G.711 mu-law
// packets of 60 ms, handed in at the pace of real time, as a network would deliver them.
//
//   play_two_sources [VOLUME]
//
// VOLUME is 0 to 100 (80 unless given). Exits 0 when every packet was taken or refused as the
// source stack says, 1 otherwise.
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ZRAudio/IZRAudio.h"
#include "ZRBase/ZRCodec.h"

namespace {

constexpr int kRate = 8000;
// A packet of 480 samples: 480 bytes of G.711, 60 ms of sound. Any length is accepted; the
// module plays whole 60 ms chunks and keeps a remainder for the next packet.
constexpr int kPacketSamples = 480;
constexpr std::chrono::milliseconds kPacketTime(60);
// Packets handed in at once before the pace sets in, so that the device never starts empty.
constexpr int kLeadPackets = 2;
constexpr int kPhasePackets = 20; // 1.2 s

// One producer of sound. Its address is the source key that the playback object knows it by:
// any pointer that is not null and stays the same for the stream's life.
class Tone {
public:
    Tone(const char *name, double hz) : m_name(name), m_hz(hz) {}

    // The next 60 ms, encoded, in a packet of our own; null when none can be had.
    CPacket *NextPacket()
    {
        int16_t pcm[kPacketSamples];
        for (int i = 0; i < kPacketSamples; ++i, ++m_nSample)
            pcm[i] = static_cast<int16_t>(0.3 * 32767 * sin(2 * M_PI * m_hz * m_nSample / kRate));
        CPacket *packet = CPacket::Acquire(kPacketSamples, 0);
        if (!packet)
            return nullptr;
        packet->FrameInit();
        packet->nPacketSize = kPacketSamples;
        packet->FrameSetType(FRAME_TYPE_AUDIO); // anything else is refused with ERR_INVALID_ARG
        packet->FrameSetCodec(CODEC_PCMU);
        packet->FrameSetFreq(kRate);
        packet->FrameSetChannum(1);
        packet->FrameSetTime(nullptr);
        EncodeAudioPCMU(pcm, kPacketSamples, packet->FrameGetData());
        packet->FrameSetLength(kPacketSamples);
        return packet;
    }

    const char *m_name;
    int m_nPlayed = 0;  // InputData answered 0
    int m_nRefused = 0; // ERR_NOT_READY: not the current source
    int m_nFailed = 0;  // anything else

private:
    double m_hz;
    long m_nSample = 0;
};

// Hands packets in on a fixed schedule counted from the start, not from the last wake-up: a
// late wake-up is made up at the next packet, and lateness never adds up.
class Pacer {
public:
    void WaitTurn()
    {
        const long n = m_nNext++;
        if (n >= kLeadPackets)
            std::this_thread::sleep_until(m_start + kPacketTime * (n - kLeadPackets + 1));
    }

private:
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    long m_nNext = 0;
};

// One phase: `packets` turns of the pacer, each handing every stream's next packet in.
void Play(IZRAudioPlay &play, Pacer &pacer, const std::vector<Tone *> &streams, int packets)
{
    for (int i = 0; i < packets; ++i) {
        pacer.WaitTurn();
        for (Tone *tone : streams) {
            CPacket *packet = tone->NextPacket();
            // The packet stays ours: the module copies its payload before InputData returns.
            const int result = packet ? play.InputData(tone, packet) : ERR_FAIL;
            if (packet)
                packet->Release();
            if (result == 0)
                ++tone->m_nPlayed;
            else if (result == ERR_NOT_READY)
                ++tone->m_nRefused;
            else
                ++tone->m_nFailed;
        }
    }
}

// Prints what each stream got in the phase just played, and whether that is what was expected.
bool Report(const char *phase, Tone &tone, int played, int refused)
{
    const bool ok = tone.m_nPlayed == played && tone.m_nRefused == refused && tone.m_nFailed == 0;
    printf("%-10s %s: %d played, %d refused, %d failed%s\n", phase, tone.m_name, tone.m_nPlayed, tone.m_nRefused,
           tone.m_nFailed, ok ? "" : "  (unexpected)");
    tone.m_nPlayed = tone.m_nRefused = tone.m_nFailed = 0;
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const int volume = argc > 1 ? atoi(argv[1]) : 80;
    if (argc > 2 || volume < 0 || volume > 100) {
        fprintf(stderr, "usage: %s [VOLUME 0-100]\n", argv[0]);
        return 2;
    }
    void *module = dlopen("libZRAudio.so", RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "%s: %s\n", argv[0], dlerror());
        return 1;
    }
    auto getInterface = reinterpret_cast<PFN_ZRAudioGetInterface>(dlsym(module, "ZRAudioGetInterface"));
    auto *play = getInterface ? static_cast<IZRAudioPlay *>(getInterface("IZRAudioPlay")) : nullptr;
    if (!play) {
        fprintf(stderr, "%s: no playback object\n", argv[0]);
        return 1;
    }

    // A new playback object plays at 50; a volume set while nothing plays applies when the
    // device opens, with the first source.
    play->SetVolume(static_cast<uint16_t>(volume));
    Tone a("A", 440), b("B", 660);
    Pacer pacer;
    bool ok = true;

    play->Start(&a, 0); // the first source opens the device
    Play(*play, pacer, {&a}, kPhasePackets);
    ok &= Report("A alone", a, kPhasePackets, 0);

    play->Start(&b, 0); // the newest source wins; A waits
    Play(*play, pacer, {&a, &b}, kPhasePackets);
    ok &= Report("B over A", b, kPhasePackets, 0);
    ok &= Report("B over A", a, 0, kPhasePackets);

    play->Stop(&b); // A is current again
    Play(*play, pacer, {&a}, kPhasePackets);
    ok &= Report("A again", a, kPhasePackets, 0);

    // Stopping the last source drops what the device still holds: let the lead and the last
    // packet play out (with room for the device's and the server's buffering) first.
    std::this_thread::sleep_for(kPacketTime * (kLeadPackets + 1) + std::chrono::milliseconds(250));
    play->Stop(&a); // no source left: the device closes
    play->Release();
    dlclose(module);
    return ok ? 0 : 1;
}
