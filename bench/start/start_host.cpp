// The smallest host of the module, for the start-up benchmark: loads the module by its path
// (dlopen) as a host does, then either
//   start_host MODULE play RAWFILE   plays the file's packets (8 kHz mono PCM, 60 ms each): the
//                                    first at once after Start, the others at their pace, one
//                                    ahead; then stops once they have had time to play;
//   start_host MODULE capture        captures PCM and writes one byte to standard output when
//                                    the first packet arrives, then ends.
// It links the base library alone, as hosts do (packets and signals cross the interface).
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ZRAudio/IZRAudio.h"
#include "ReadFile.h"
#include "ZRBase/Packet.h"

namespace {

constexpr uint32_t kPacketBytes = 960; // 60 ms of 8 kHz 16-bit mono

int Play(ZRAudioAPI &api, const char *pszRaw)
{
    const std::vector<char> sound = ReadFile(pszRaw);
    auto *pPlay = static_cast<IZRAudioPlay *>(api.pfnGetInterface("IZRAudioPlay"));
    if (!pPlay || sound.size() < kPacketBytes)
        return 1;
    pPlay->SetVolume(100);
    void *pSource = pPlay;
    pPlay->Start(pSource, 0);
    const auto start = std::chrono::steady_clock::now();
    for (size_t p = 0; (p + 1) * kPacketBytes <= sound.size(); ++p) {
        if (p >= 2)
            std::this_thread::sleep_until(start + std::chrono::milliseconds(60) * (p - 1));
        CPacket *pPacket = CPacket::Acquire(kPacketBytes, 0);
        pPacket->FrameInit();
        pPacket->FrameSetType(FRAME_TYPE_AUDIO);
        pPacket->FrameSetCodec(CODEC_PCM);
        pPacket->FrameSetFreq(8000);
        pPacket->FrameSetChannum(1);
        pPacket->FrameSetLength(kPacketBytes);
        memcpy(pPacket->FrameGetData(), sound.data() + p * kPacketBytes, kPacketBytes);
        pPlay->InputData(pSource, pPacket);
        pPacket->Release();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    pPlay->Stop(pSource);
    pPlay->Release();
    return 0;
}

class FirstPacket : public CZRObject {
public:
    int OnFrame(CZRObject *, uint32_t, void *, void *)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_bSeen) {
            m_bSeen = true;
            const char c = 1;
            if (write(STDOUT_FILENO, &c, 1) != 1)
                m_bFailed = true;
            m_cv.notify_all();
        }
        return 0;
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cv.wait_for(lock, std::chrono::seconds(5), [this] { return m_bSeen; }) && !m_bFailed;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_bSeen = false;
    bool m_bFailed = false;
};

int Capture(ZRAudioAPI &api)
{
    auto *pCapture = static_cast<IZRAudioCapture *>(api.pfnGetInterface("IZRAudioCapture"));
    if (!pCapture)
        return 1;
    FirstPacket first;
    pCapture->SetCodec(CODEC_PCM);
    pCapture->Attach(&first, ZR_HANDLER(&FirstPacket::OnFrame));
    const bool bSeen = first.Wait();
    pCapture->Detach(&first, ZR_HANDLER(&FirstPacket::OnFrame));
    pCapture->Release();
    return bSeen ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: start_host MODULE play RAWFILE | start_host MODULE capture\n");
        return 2;
    }
    void *pModule = dlopen(argv[1], RTLD_NOW);
    auto pfnGetApi = pModule ? reinterpret_cast<int (*)(ZRAudioAPI *)>(dlsym(pModule, "ZRAudioGetAPI")) : nullptr;
    ZRAudioAPI api{};
    if (!pfnGetApi || pfnGetApi(&api) != 0 || !api.pfnGetInterface) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    if (strcmp(argv[2], "play") == 0 && argc == 4)
        return Play(api, argv[3]);
    if (strcmp(argv[2], "capture") == 0)
        return Capture(api);
    return 2;
}
