// Streams a file through a file player: an MP3 file as it is, a WAV file (a path ending in
// ".wav") converted to MP3 first. The player sends one MP3 packet per 40 ms of audio, on its
// own thread, to the attached handlers; this host counts them and reports.
//
//   stream_file FILE.mp3|FILE.wav
//
// A WAV file is converted into "tmp.mp3" in the current folder, which must be writable; the
// file stays there afterwards. Exits 0 when packets came, 1 when none did (the file is missing,
// not MP3, or its conversion failed: the player reports none of these).
#include <dlfcn.h>
#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ZRAudio/IZRAudio.h"

namespace {

using Clock = std::chrono::steady_clock;

// The end of a file is not announced: the packets simply stop. A stream that has sent nothing
// for this long is over (its packets come 40 ms apart).
constexpr std::chrono::seconds kQuietEnd(2);
// Time for the first packet once Start has returned (a WAV file is converted before that).
constexpr std::chrono::seconds kFirstPacketLimit(5);

// The handler runs on the player's thread, inside the module's delivery of each packet; the
// packet stays the module's and is valid until the handler returns.
class Listener : public CZRObject {
public:
    int OnPacket(CZRObject *, uint32_t event, void *param1, void *)
    {
        if (event != EVENT_AUDIO_FRAME)
            return 0;
        const CPacket *packet = static_cast<const CPacket *>(param1);
        std::lock_guard<std::mutex> lock(m_lock);
        // CODEC_MP3, cut from the file without decoding: the first packet begins right after
        // the first frame's 4-byte header, and a packet's end need not be a frame's end.
        if (m_nPackets == 0) {
            m_first = Clock::now();
            m_nPacketBytes = packet->FrameGetLength();
        }
        ++m_nPackets;
        m_nBytes += packet->FrameGetLength();
        m_last = Clock::now();
        m_changed.notify_all();
        return 0;
    }

    // Returns once the stream has been quiet for kQuietEnd, or had no first packet in time.
    void WaitForEnd()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, kFirstPacketLimit, [this] { return m_nPackets > 0; });
        if (m_nPackets == 0)
            return;
        for (long seen = -1; seen != m_nPackets;) {
            seen = m_nPackets;
            m_changed.wait_for(lock, kQuietEnd, [&] { return m_nPackets != seen; });
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    long m_nPackets = 0;
    uint64_t m_nBytes = 0;
    uint32_t m_nPacketBytes = 0;
    Clock::time_point m_first, m_last;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.mp3|FILE.wav\n", argv[0]);
        return 2;
    }
    void *module = dlopen("libZRAudio.so", RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "%s: %s\n", argv[0], dlerror());
        return 1;
    }
    auto getInterface = reinterpret_cast<PFN_ZRAudioGetInterface>(dlsym(module, "ZRAudioGetInterface"));
    // Every request makes a new player, independent of the others.
    auto *player = getInterface ? static_cast<IZRAudioWavPlay *>(getInterface("IZRAudioWavPlay")) : nullptr;
    if (!player) {
        fprintf(stderr, "%s: no file player\n", argv[0]);
        return 1;
    }

    Listener listener;
    player->Attach(&listener, ZR_HANDLER(&Listener::OnPacket));
    // Returns 0 whatever happens to the file; for a WAV file only once it is converted.
    player->Start(CZRString(argv[1]));
    listener.WaitForEnd();
    player->Stop(); // returns at once; at most one more packet follows
    player->Detach(&listener, ZR_HANDLER(&Listener::OnPacket));
    // Release never destroys a player: its holder deletes it. The destructor ends a run that
    // is still going and waits for it (never from the player's own handler, which runs on the
    // thread it would wait for).
    delete player;
    dlclose(module);

    if (listener.m_nPackets == 0) {
        fprintf(stderr, "%s: no packet: is %s an MP3 or WAV file that can be read?\n", argv[0], argv[1]);
        return 1;
    }
    const double streamed =
        std::chrono::duration<double>(listener.m_last - listener.m_first).count() + 0.040; // the last one's 40 ms
    // At the file's first bitrate, a packet holds 40 ms: its bytes are 5 per kbit/s.
    printf("%s: %ld packets of %u bytes (%u kbit/s), %llu bytes in %.2f s\n", argv[1], listener.m_nPackets,
           listener.m_nPacketBytes, listener.m_nPacketBytes / 5, static_cast<unsigned long long>(listener.m_nBytes),
           streamed);
    return 0;
}
