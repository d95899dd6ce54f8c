// A minimal host of the audio module: load it, get an interface, attach a handler, release.
#include <dlfcn.h>
#include <stdio.h>

#include <chrono>
#include <thread>

#include "ZRAudio/IZRAudio.h"

class Listener : public CZRObject {
public:
    // Runs on the capture thread for every packet; the packet stays the module's.
    int OnFrame(CZRObject *, uint32_t nEvent, void *pPacket, void *)
    {
        if (nEvent == EVENT_AUDIO_FRAME)
            m_nBytes += static_cast<CPacket *>(pPacket)->FrameGetLength();
        return 0;
    }
    unsigned m_nBytes = 0;
};

int main(int argc, char **argv)
{
    void *module = dlopen(argc > 1 ? argv[1] : "libZRAudio.so", RTLD_NOW);
    if (!module) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto getApi = reinterpret_cast<int (*)(ZRAudioAPI *)>(dlsym(module, "ZRAudioGetAPI"));
    ZRAudioAPI api{};
    if (!getApi || getApi(&api) != 0)
        return 1;

    auto *capture = static_cast<IZRAudioCapture *>(api.pfnGetInterface("IZRAudioCapture"));
    if (!capture)
        return 1;
    Listener listener;
    capture->SetCodec(CODEC_PCMU);
    capture->Attach(&listener, ZR_HANDLER(&Listener::OnFrame));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    capture->Detach(&listener, ZR_HANDLER(&Listener::OnFrame));
    capture->Release();

    printf("host ok: IZRAudioCapture attached and released, %u bytes captured\n", listener.m_nBytes);
    dlclose(module);
    return 0;
}
