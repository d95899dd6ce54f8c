/*
 * Starts the private sound server, reporting a failure on standard error, and sets up capture and
 * playback on the "pulse" backend for the benchmarks that play in real time.
 */
#include "PulseBenchSupport.h"

#include <stdio.h>

#include "platform/ZRVirtualWave.h"

namespace zrbench {

bool StartServer(zrtest::PulseServer &server)
{
    if (server.Start())
        return true;
    fprintf(stderr, "no sound server: %s\n", server.Error().c_str());
    return false;
}

SLiveHost StartLiveHost(CZRObject *pReceiver, ZRSignalHandler pfnHandler)
{
    // Chosen before the interfaces are obtained, so both work on the sound server.
    ZRWaveSetBackend("pulse");
    SLiveHost host;
    host.pCapture = static_cast<IZRAudioCapture *>(ZRAudioGetInterface("IZRAudioCapture"));
    host.pPlay = static_cast<IZRAudioPlay *>(ZRAudioGetInterface("IZRAudioPlay"));
    host.pCapture->SetCodec(CODEC_PCM);
    host.pCapture->Attach(pReceiver, pfnHandler);
    host.pPlay->SetVolume(100);
    host.pPlay->Start(kSource, 0);
    return host;
}

} // namespace zrbench
