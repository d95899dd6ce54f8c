#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "AudioCodec.h"
#include "Commands.h"
#include "Interrupt.h"
#include "RealTimeFeeder.h"
#include "SoundFile.h"

namespace {

constexpr int kLeadPackets = 2;
constexpr size_t kPacketSamples = 480;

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
    // Raw bytes say nothing of their codec: the name's extension does, or --codec must.
    const AudioCodec *named = nullptr;
    RawName rawName = RawNameOf(path, &named);
    bool raw = args.Has("--raw") || rawName != RawName::NotRaw;
    if (raw && rawName == RawName::Named && !args.Has("--codec"))
        codec = named;
    if (raw && rawName != RawName::Named && !args.Has("--codec"))
        throw UsageError((path == "-" ? std::string("raw bytes on standard input do") : path + " does") +
                         " not say which codec: give --codec " + CodecList(allowed));
    long volume = args.Number("--volume", 100, 0, 100);
    if (path != "-" && access(path.c_str(), R_OK) != 0) {
        console.Fail("cannot open " + path + ": " + strerror(errno));
        return 1;
    }

    // The payload to feed, and the same audio as linear samples for the level meter.
    std::vector<uint8_t> payload;
    std::vector<int16_t> samples;
    if (raw) {
        std::ifstream in(path == "-" ? "/dev/stdin" : path, std::ios::binary);
        payload.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        G726State state{};
        InitializeG726(&state, 32000);
        samples = DecodePayload(codec->id, payload.data(), payload.size(), &state);
    } else {
        std::string error;
        if (!ReadSoundFile(path, samples, error)) {
            console.Fail(error + "; raw codec bytes need a name ending in .al .alaw .ul .ulaw .mu .g726 .pcm .s16, "
                                 "or --raw with --codec");
            return 1;
        }
        G726State state{};
        InitializeG726(&state, 32000);
        payload = EncodeSamples(*codec, samples.data(), samples.size(), &state);
    }
    if (payload.empty()) {
        console.Fail(path + " holds no audio");
        return 1;
    }
    double seconds = static_cast<double>(payload.size()) / codec->packetBytes * 0.06;
    if (!RequireSoundServer(console, {args.Value("--device", ""), ""}) || !EnsureModule(module, args, console))
        return 1;
    IZRAudioPlay *play = module.Get<IZRAudioPlay>("IZRAudioPlay");
    if (!play) {
        console.Fail("the module offers no playback service");
        return 1;
    }
    void *source = &console; // any pointer unique to this producer
    play->Start(source, 0);
    play->SetVolume(static_cast<uint16_t>(volume));
    FeedResult fed = FeedInRealTime(*play, source, *codec, payload, kLeadPackets, [&](size_t i, size_t total) {
        // The meter shows the packet heard now, the lead's length behind the one handed in.
        double level = -99;
        if (i >= static_cast<size_t>(kLeadPackets)) {
            size_t first = (i - kLeadPackets) * kPacketSamples;
            if (first < samples.size())
                level = LevelDb(samples.data() + first, std::min(kPacketSamples, samples.size() - first));
        }
        console.Progress("play", seconds * static_cast<double>(i) / static_cast<double>(total), seconds, level);
    });
    if (!fed.interrupted)
        WaitUntilPlayed(fed, kLeadPackets);
    play->Stop(source);
    play->Release();
    console.EndProgress();
    console.Result("file", path);
    console.Result("codec", std::string(codec->name));
    console.Result("packets", static_cast<int64_t>(fed.packets));
    console.Result("duration_s", seconds);
    console.Result("volume_percent", static_cast<int64_t>(volume));
    if (fed.interrupted) {
        console.Fail(InterruptedMessage());
        return InterruptedExit();
    }
    if (fed.refused > 0) {
        console.Fail(std::to_string(fed.refused) + " packets were refused by the playback service");
        return 1;
    }
    return 0;
}
