#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "AudioCodec.h"
#include "Commands.h"
#include "RealTimeFeeder.h"
#include "SoundFile.h"

namespace {

// Files whose name says they are raw codec bytes rather than a sound file with a header.
bool IsRawName(const std::string &path)
{
    for (const char *suffix : {".raw", ".pcm", ".alaw", ".ulaw", ".al", ".ul", ".g726"}) {
        size_t n = strlen(suffix);
        if (path.size() >= n && path.compare(path.size() - n, n, suffix) == 0)
            return true;
    }
    return false;
}

} // namespace

int RunPlay(Module &module, Console &console, const Args &args)
{
    const std::vector<std::string> allowed = {"pcma", "pcmu", "pcm", "g726"};
    if (args.Positional().size() != 1)
        throw UsageError("play takes one FILE (see zraudio play --help)");
    const std::string &path = args.Positional()[0];
    std::string codecName = args.Value("--codec", "pcma");
    const AudioCodec *codec = FindCodec(codecName, allowed);
    if (!codec)
        throw UsageError("unknown codec \"" + codecName + "\": use " + CodecList(allowed));
    long volume = args.Number("--volume", -1, 0, 100);
    if (access(path.c_str(), R_OK) != 0) {
        Console::Error("cannot open " + path + ": " + strerror(errno));
        return 1;
    }

    std::vector<uint8_t> payload;
    double seconds = 0;
    if (IsRawName(path)) {
        std::ifstream in(path, std::ios::binary);
        payload.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        seconds = static_cast<double>(payload.size()) / codec->packetBytes * 0.06;
    } else {
        std::vector<int16_t> samples;
        std::string error;
        if (!ReadSoundFile(path, samples, error)) {
            Console::Error(error + "; raw codec bytes need a name ending in .raw");
            return 1;
        }
        G726State state{};
        InitializeG726(&state, 32000);
        payload = EncodeSamples(*codec, samples.data(), samples.size(), &state);
        seconds = static_cast<double>(samples.size()) / 8000.0;
    }
    if (payload.empty()) {
        Console::Error(path + " holds no audio");
        return 1;
    }
    if (!EnsureModule(module, args))
        return 1;
    IZRAudioPlay *play = module.Get<IZRAudioPlay>("IZRAudioPlay");
    if (!play) {
        Console::Error("the module offers no playback service");
        return 1;
    }
    void *source = &console; // any pointer unique to this producer
    play->Start(source, 0);
    if (volume >= 0)
        play->SetVolume(static_cast<uint16_t>(volume));
    FeedResult fed = FeedInRealTime(*play, source, *codec, payload, 2, [&](size_t i, size_t total) {
        console.Progress("play", seconds * static_cast<double>(i) / static_cast<double>(total), seconds, -99);
    });
    // The device still holds up to six buffers; let them play out before the source goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    play->Stop(source);
    play->Release();
    console.EndProgress();
    console.Result("codec", std::string(codec->name));
    console.Result("packets", static_cast<int64_t>(fed.packets));
    console.Result("seconds", seconds, "s");
    if (fed.refused > 0) {
        Console::Error(std::to_string(fed.refused) + " packets were refused by the playback service");
        return 1;
    }
    return 0;
}
