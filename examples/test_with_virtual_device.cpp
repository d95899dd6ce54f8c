// A host's own test, without a sound card or a sound server: the platform layer's virtual
// devices, on their stepped clock, record exactly what the test pushes and complete a buffer
// only when the test lets time pass, so capture delivers the same packets on any machine at
// any load. The control calls are libZRPlatform's ("platform/ZRVirtualWave.h"), which this
// program links beside the base library; the module it loads uses the same copy.
//
//   test_with_virtual_device
//
// Pushes 180 ms of a known signal, lets 180 ms pass and checks that the capture handler got
// those samples, bit for bit, as six PCM packets. Exits 0 when it did, 1 otherwise.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ZRAudio/IZRAudio.h"
#include "platform/ZRVirtualWave.h"

namespace {

// The capture device's buffers hold 60 ms (480 samples); each one, recorded as PCM, gives two
// packets of 240 samples.
constexpr uint32_t kBufferMs = 60;
constexpr int kBuffers = 3;
constexpr size_t kSamples = kBuffers * 480;
// The module's threads do their part after each step; this bounds the wait for them.
constexpr auto kLimit = std::chrono::seconds(10);

class Collector : public CZRObject {
public:
    int OnFrame(CZRObject *, uint32_t event, void *param1, void *)
    {
        if (event != EVENT_AUDIO_FRAME)
            return 0;
        const CPacket *packet = static_cast<const CPacket *>(param1);
        std::lock_guard<std::mutex> lock(m_lock);
        const int16_t *samples = reinterpret_cast<const int16_t *>(packet->FrameGetData());
        m_samples.insert(m_samples.end(), samples, samples + packet->FrameGetLength() / 2);
        ++m_nPackets;
        m_changed.notify_all();
        return 0;
    }

    bool WaitForSamples(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, kLimit, [&] { return m_samples.size() >= count; });
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int16_t> m_samples;
    int m_nPackets = 0;
};

// The capture thread opens the input device on its own and queues its six buffers; a test
// steps the clock only once they are all there, or time could pass with nothing to record into.
bool WaitForQueuedInput()
{
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (ZRVirtualWaveQueued(ZR_VIRTUAL_INPUT) < 6) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int Fail(const char *what)
{
    fprintf(stderr, "test_with_virtual_device: %s\n", what);
    return 1;
}

} // namespace

int main()
{
    // For every device opened from now on, whatever ZRAUDIO_WAVE_BACKEND says; Reset gives the
    // defaults: one input and one output present, the stepped clock, nothing pushed.
    if (ZRWaveSetBackend("virtual") != 0)
        return Fail("no virtual backend");
    ZRVirtualWaveReset();
    std::vector<int16_t> pushed(kSamples);
    for (size_t i = 0; i < kSamples; ++i)
        pushed[i] = static_cast<int16_t>(i * 37 - 20000); // every packet different
    ZRVirtualWavePushInput(pushed.data(), pushed.size());

    void *module = dlopen("libZRAudio.so", RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return Fail(dlerror());
    auto getInterface = reinterpret_cast<PFN_ZRAudioGetInterface>(dlsym(module, "ZRAudioGetInterface"));
    auto *capture = getInterface ? static_cast<IZRAudioCapture *>(getInterface("IZRAudioCapture")) : nullptr;
    if (!capture)
        return Fail("no capture object");

    Collector collector;
    capture->SetCodec(CODEC_PCM);
    capture->Attach(&collector, ZR_HANDLER(&Collector::OnFrame));
    bool ok = WaitForQueuedInput();
    if (ok) {
        // Each step completes one buffer; the call returns once its callback has run, and the
        // capture thread then encodes the buffer and delivers its packets.
        for (int i = 0; i < kBuffers; ++i)
            ZRVirtualWaveAdvance(kBufferMs);
        ok = collector.WaitForSamples(kSamples);
    }
    capture->Detach(&collector, ZR_HANDLER(&Collector::OnFrame));
    capture->Release();
    dlclose(module);

    if (!ok)
        return Fail("the capture delivered too little");
    if (collector.m_samples.size() != kSamples || collector.m_nPackets != 2 * kBuffers ||
        memcmp(collector.m_samples.data(), pushed.data(), kSamples * sizeof(int16_t)) != 0)
        return Fail("the capture delivered other samples than those pushed");
    printf("test_with_virtual_device: %d packets, %zu samples as pushed\n", collector.m_nPackets, kSamples);
    return 0;
}
