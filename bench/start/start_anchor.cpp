// The anchors of the start-up benchmark: a plain libpulse client on the simple API, which makes
// its stream and waits for the server on the calling thread while libpulse's own thread runs the
// connection, as the module's playback and capture threads do.
//   start_anchor capture [FRAGMENT_MS]  records the default source at the module's format and its
//                                       first packet's size (480 samples, 60 ms) and writes one
//                                       byte to standard output once that first read returns.
//                                       FRAGMENT_MS: the server's fragment, 2 (the default) as the
//                                       module's backend asks, or more; a fragment of 60 ms lets
//                                       a sink that renders ahead hand the whole read over at once.
//   start_anchor play RAWFILE SINK      plays the file's packets (8 kHz mono PCM, 60 ms each) to
//                                       SINK with the stream settings the module's output starts
//                                       with: the first at once, the others at their pace, one ahead.
// Built twice: linked with the simple API, as pacat is with libpulse, and as start_anchor_loaded,
// which loads it at run time (dlopen), as a host loads the module: the same process model as the
// module's smallest host, whose start pays for that loading too.
#include <pulse/simple.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ReadFile.h"

#ifdef ZR_ANCHOR_LOADED
#include <dlfcn.h>
#endif

namespace {

constexpr pa_sample_spec kFormat{PA_SAMPLE_S16LE, 8000, 1};
constexpr size_t kPacketBytes = 960; // 60 ms
// The module's output starts at a 15 ms target with requests of 5 ms (pulse/PulseLatency.h)
// and plays from its first frame.
constexpr uint32_t kTargetBytes = 16 * 15;
constexpr uint32_t kRequestBytes = 16 * 5;

struct SSimpleApi {
    decltype(&pa_simple_new) pfnNew = nullptr;
    decltype(&pa_simple_read) pfnRead = nullptr;
    decltype(&pa_simple_write) pfnWrite = nullptr;
    decltype(&pa_simple_drain) pfnDrain = nullptr;
    decltype(&pa_simple_free) pfnFree = nullptr;
};

bool LoadSimpleApi(SSimpleApi &api)
{
#ifdef ZR_ANCHOR_LOADED
    void *pLibrary = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!pLibrary)
        return false;
    api.pfnNew = reinterpret_cast<decltype(&pa_simple_new)>(dlsym(pLibrary, "pa_simple_new"));
    api.pfnRead = reinterpret_cast<decltype(&pa_simple_read)>(dlsym(pLibrary, "pa_simple_read"));
    api.pfnWrite = reinterpret_cast<decltype(&pa_simple_write)>(dlsym(pLibrary, "pa_simple_write"));
    api.pfnDrain = reinterpret_cast<decltype(&pa_simple_drain)>(dlsym(pLibrary, "pa_simple_drain"));
    api.pfnFree = reinterpret_cast<decltype(&pa_simple_free)>(dlsym(pLibrary, "pa_simple_free"));
#else
    api = {pa_simple_new, pa_simple_read, pa_simple_write, pa_simple_drain, pa_simple_free};
#endif
    return api.pfnNew && api.pfnRead && api.pfnWrite && api.pfnDrain && api.pfnFree;
}

int Capture(const SSimpleApi &api, unsigned nFragmentMs)
{
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = 16 * nFragmentMs;
    int error = 0;
    pa_simple *pSimple =
        api.pfnNew(nullptr, "start anchor", PA_STREAM_RECORD, nullptr, "capture", &kFormat, nullptr, &attr, &error);
    if (!pSimple)
        return 1;
    char buffer[kPacketBytes];
    const bool bRead = api.pfnRead(pSimple, buffer, sizeof buffer, &error) == 0;
    const char c = 1;
    const bool bWritten = bRead && write(STDOUT_FILENO, &c, 1) == 1;
    api.pfnFree(pSimple);
    return bWritten ? 0 : 1;
}

int Play(const SSimpleApi &api, const char *pszRaw, const char *pszSink)
{
    const std::vector<char> sound = ReadFile(pszRaw);
    if (sound.size() < kPacketBytes)
        return 1;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = kTargetBytes;
    attr.minreq = kRequestBytes;
    attr.prebuf = 2; // one frame
    attr.fragsize = static_cast<uint32_t>(-1);
    int error = 0;
    pa_simple *pSimple =
        api.pfnNew(nullptr, "start anchor", PA_STREAM_PLAYBACK, pszSink, "playback", &kFormat, nullptr, &attr, &error);
    if (!pSimple)
        return 1;
    const auto start = std::chrono::steady_clock::now();
    bool bWritten = true;
    for (size_t p = 0; bWritten && (p + 1) * kPacketBytes <= sound.size(); ++p) {
        if (p >= 2)
            std::this_thread::sleep_until(start + std::chrono::milliseconds(60) * (p - 1));
        bWritten = api.pfnWrite(pSimple, sound.data() + p * kPacketBytes, kPacketBytes, &error) == 0;
    }
    bWritten = bWritten && api.pfnDrain(pSimple, &error) == 0;
    api.pfnFree(pSimple);
    return bWritten ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    SSimpleApi api;
    if (!LoadSimpleApi(api)) {
        fprintf(stderr, "cannot load libpulse's simple API\n");
        return 1;
    }
    if (argc >= 2 && strcmp(argv[1], "capture") == 0)
        return Capture(api, argc > 2 ? static_cast<unsigned>(atoi(argv[2])) : 2);
    if (argc == 4 && strcmp(argv[1], "play") == 0)
        return Play(api, argv[2], argv[3]);
    fprintf(stderr, "usage: start_anchor capture [FRAGMENT_MS] | start_anchor play RAWFILE SINK\n");
    return 2;
}
