// Records the sound input into a WAV file (8000 Hz, 16-bit, mono) through the module's live
// capture: the capture object records from the moment it exists and hands every 480-byte
// packet to the attached handlers, on its own thread.
//
//   capture_to_wav OUT.wav [SECONDS [pcma|pcmu|pcm]]
//
// Records SECONDS of sound (5 unless given) in the codec named (pcm unless given), decoded to
// linear samples where the packets carry G.711. Exits 0 with the file complete, 1 when the
// module cannot be loaded or the input delivers too little in twice the time asked plus 10 s.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ZRAudio/IZRAudio.h"
#include "ZRBase/ZRCodec.h"
#include "ZRBase/ZRPrintf.h"

namespace {

constexpr uint32_t kRate = 8000;

// Every line of the module and its sound backend comes here, on whichever thread writes it.
// A host hands the lines to its own log; this one marks them and keeps them on stderr.
void LogModuleLine(const char *text, void *)
{
    fprintf(stderr, "module: %s", text);
}

void PutLE(uint8_t *p, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 44-byte header of a PCM WAV file holding `dataBytes` of 16-bit mono samples.
void WriteWavHeader(FILE *file, uint32_t dataBytes)
{
    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    PutLE(h + 4, 36 + dataBytes, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    PutLE(h + 16, 16, 4);         // size of the format chunk
    PutLE(h + 20, 1, 2);          // PCM
    PutLE(h + 22, 1, 2);          // channels
    PutLE(h + 24, kRate, 4);      // samples per second
    PutLE(h + 28, kRate * 2, 4);  // bytes per second
    PutLE(h + 32, 2, 2);          // bytes per sample frame
    PutLE(h + 34, 16, 2);         // bits per sample
    memcpy(h + 36, "data", 4);
    PutLE(h + 40, dataBytes, 4);
    fseek(file, 0, SEEK_SET);
    fwrite(h, 1, sizeof h, file);
}

// Receives the capture's packets. The handler runs on the capture thread, inside the module's
// delivery: it must be quick (while it runs no buffer goes back to the device, which holds
// 360 ms of them), and the packet stays the module's, valid until the handler returns.
class Recorder : public CZRObject {
public:
    Recorder(FILE *file, uint32_t samplesWanted) : m_file(file), m_nWanted(samplesWanted) {}

    int OnFrame(CZRObject *, uint32_t event, void *param1, void *)
    {
        if (event != EVENT_AUDIO_FRAME)
            return 0;
        const CPacket *packet = static_cast<const CPacket *>(param1);
        const int bytes = static_cast<int>(std::min<uint32_t>(packet->FrameGetLength(), kPacketBytes));
        int16_t samples[kPacketBytes];
        int count = 0;
        // The packet says how its payload is encoded; a change of codec applies from the next
        // recorded buffer, so the codec is read from each packet rather than assumed.
        switch (packet->FrameGetCodec()) {
        case CODEC_PCMA:
            count = DecodeAudioPCMA(packet->FrameGetData(), bytes, samples);
            break;
        case CODEC_PCMU:
            count = DecodeAudioPCMU(packet->FrameGetData(), bytes, samples);
            break;
        case CODEC_PCM: // 16-bit little-endian samples, as WAV stores them
            count = bytes / 2;
            memcpy(samples, packet->FrameGetData(), static_cast<size_t>(count) * 2);
            break;
        default:
            return 0;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        const uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(count), m_nWanted - m_nWritten);
        fwrite(samples, 2, take, m_file);
        m_nWritten += take;
        if (m_nWritten == m_nWanted)
            m_done.notify_all();
        return 0;
    }

    // True once the samples asked for are in the file, false when `limit` passes first.
    bool WaitDone(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_done.wait_for(lock, limit, [this] { return m_nWritten == m_nWanted; });
    }

    uint32_t Written()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_nWritten;
    }

private:
    // The capture's packets carry 480 bytes: 480 samples of G.711, or 240 of PCM.
    static constexpr uint32_t kPacketBytes = 480;

    FILE *m_file;
    const uint32_t m_nWanted;
    uint32_t m_nWritten = 0;
    std::mutex m_lock;
    std::condition_variable m_done;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: %s OUT.wav [SECONDS [pcma|pcmu|pcm]]\n", argv[0]);
        return 2;
    }
    const char *outPath = argv[1];
    const int seconds = argc > 2 ? atoi(argv[2]) : 5;
    const char *codecName = argc > 3 ? argv[3] : "pcm";
    uint16_t codec = CODEC_PCM;
    if (strcmp(codecName, "pcma") == 0)
        codec = CODEC_PCMA;
    else if (strcmp(codecName, "pcmu") == 0)
        codec = CODEC_PCMU;
    else if (strcmp(codecName, "pcm") != 0)
        codec = 0;
    if (seconds <= 0 || seconds > 3600 || codec == 0) {
        fprintf(stderr, "%s: SECONDS must be 1 to 3600 and the codec pcma, pcmu or pcm\n", argv[0]);
        return 2;
    }

    // Before the module is loaded, so that no line of it is missed.
    ZRSetPrintSink(LogModuleLine, nullptr);

    // By name: found through this program's run path or the system's library folders.
    void *module = dlopen("libZRAudio.so", RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "%s: %s\n", argv[0], dlerror());
        return 1;
    }
    auto getApi = reinterpret_cast<int (*)(ZRAudioAPI *)>(dlsym(module, "ZRAudioGetAPI"));
    ZRAudioAPI api{};
    if (!getApi || getApi(&api) != 0 || !api.pfnGetInterface) {
        fprintf(stderr, "%s: the module has no usable ZRAudioGetAPI\n", argv[0]);
        return 1;
    }

    FILE *file = fopen(outPath, "wb");
    if (!file) {
        fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], outPath, strerror(errno));
        return 1;
    }
    WriteWavHeader(file, 0); // sizes filled in at the end

    // The capture object is shared by the whole process; this reference is ours until Release.
    auto *capture = static_cast<IZRAudioCapture *>(api.pfnGetInterface("IZRAudioCapture"));
    if (!capture) {
        fprintf(stderr, "%s: no capture object\n", argv[0]);
        return 1;
    }
    Recorder recorder(file, static_cast<uint32_t>(seconds) * kRate);
    capture->SetCodec(codec);
    capture->Attach(&recorder, ZR_HANDLER(&Recorder::OnFrame));
    // No Start: capture runs from its creation (Start and Stop do nothing). Packets come
    // while a sound input can be opened; the module keeps trying while none can.
    const bool complete = recorder.WaitDone(std::chrono::seconds(2 * seconds + 10));
    // Once Detach returns, the handler is not running and is not called again, so the file
    // and the recorder are ours alone from here on.
    capture->Detach(&recorder, ZR_HANDLER(&Recorder::OnFrame));
    capture->Release(); // the last reference closes the device and ends the capture thread

    const uint32_t written = recorder.Written();
    WriteWavHeader(file, written * 2);
    const bool closed = fclose(file) == 0;
    dlclose(module); // nothing of the module is left running: every reference is given back

    printf("%s: %.2f s recorded (%s)\n", outPath, written / double(kRate), codecName);
    if (!complete)
        fprintf(stderr, "%s: the input delivered only %.2f s of %d s; is a sound source there?\n", argv[0],
                written / double(kRate), seconds);
    return complete && closed ? 0 : 1;
}
