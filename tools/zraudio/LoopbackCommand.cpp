/*
 * Plays what is being captured straight back for a set number of seconds, then reports the totals.
 * The options are read first, so a usage error comes before the devices are checked or the module
 * is loaded. RunLoopback takes both services from the module and releases them itself; in between,
 * Loop joins them through one PacketSink, which receives the captured packets and also stands as
 * the playback's source.
 */
#include <atomic>

#include "AudioCodec.h"
#include "CaptureWait.h"
#include "Commands.h"
#include "Interrupt.h"
#include "PacketSink.h"

namespace {

struct LoopbackOptions {
    const AudioCodec *codec = nullptr;
    long seconds = 10;
    long volume = 100;
    DeviceChoice devices;
};

LoopbackOptions ReadLoopbackOptions(const Args &args)
{
    LoopbackOptions options;
    std::string codecName = args.Value("--codec", "pcma");
    options.codec = FindCodec(codecName, kRecordedCodecs);
    if (!options.codec)
        throw UsageError("unknown codec \"" + codecName + "\": use " + kRecordedCodecs);
    options.seconds = args.Number("--seconds", 10, 1, 86400);
    // The same default as play's: the module's own default is half volume.
    options.volume = args.Number("--volume", 100, 0, 100);
    if (!args.Positional().empty())
        throw UsageError("loopback takes no file argument");
    options.devices = {args.Value("--device", ""), args.Value("--source", "")};
    return options;
}

// What went round.
struct Looped {
    size_t packets = 0;
    size_t refused = 0;
    size_t bytes = 0;
    CaptureWait wait;
};

// Feeds what capture records straight back to playback, on the capture thread, for the
// options' seconds.
Looped Loop(IZRAudioCapture &capture, IZRAudioPlay &play, const LoopbackOptions &options, Console &console)
{
    const AudioCodec &codec = *options.codec;
    const double seconds = static_cast<double>(options.seconds);
    PacketSink sink;
    sink.keepBytes = false;
    sink.keepArrivals = false;
    sink.onlyCodec = codec.id;
    // Written by the packet callback and read by the progress callback, hence atomic; -99 shows
    // until a first packet has been measured.
    std::atomic<double> level{-99};
    std::atomic<size_t> refused{0};
    // Holds references to this function's locals, so it must not run once they are gone. Decoding
    // serves the level display alone: playback gets the packet as it came, and one it refuses is
    // counted, not sent again.
    sink.onPacket = [&](CPacket *packet) {
        std::vector<int16_t> pcm = DecodePayload(packet->FrameGetCodec(), packet->FrameGetData(), packet->FrameGetLength());
        level = LevelDb(pcm.data(), pcm.size());
        if (play.InputData(&sink, packet) != 0)
            ++refused;
    };
    // Playback starts before capture is attached, so the first packet finds its source started.
    // The sink's address names that source in Start, InputData and Stop alike.
    play.Start(&sink, 0);
    play.SetVolume(static_cast<uint16_t>(options.volume));
    capture.SetCodec(codec.id);
    capture.Attach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    Looped looped;
    looped.wait = CaptureFor(sink, seconds, codec, [&](double done, std::string &) {
        console.Progress("loopback", done, seconds, level);
        return true;
    });
    // Detached first: no packet is on its way to the playback object when its source goes.
    capture.Detach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    play.Stop(&sink);
    looped.packets = sink.Count();
    looped.refused = refused;
    looped.bytes = sink.TotalLength();
    return looped;
}

void ReportLoopback(Console &console, const LoopbackOptions &options, const Looped &looped)
{
    console.Result("codec", std::string(options.codec->name));
    console.Result("packets", static_cast<int64_t>(looped.packets));
    console.Result("refused_packets", static_cast<int64_t>(looped.refused));
    // Length by the bytes received, not the time asked for: 80000 bytes at 8000 a second make 10
    // s.
    console.Result("duration_s", static_cast<double>(looped.bytes) / options.codec->BytesPerSecond());
    console.Result("volume_percent", static_cast<int64_t>(options.volume));
}

} // namespace

int RunLoopback(Module &module, Console &console, const Args &args)
{
    const LoopbackOptions options = ReadLoopbackOptions(args);
    if (!RequireDevices(console, options.devices) || !EnsureModule(module, args, console))
        return 1;
    IZRAudioCapture *capture = module.Get<IZRAudioCapture>("IZRAudioCapture");
    IZRAudioPlay *play = module.Get<IZRAudioPlay>("IZRAudioPlay");
    // Either pointer can be null alone, so the one obtained is still released.
    if (!capture || !play) {
        console.Fail("the module lacks its capture or playback service");
        if (capture)
            capture->Release();
        if (play)
            play->Release();
        return 1;
    }
    const Looped looped = Loop(*capture, *play, options, console);
    capture->Release();
    play->Release();
    console.EndProgress();
    ReportLoopback(console, options, looped);
    // The totals are out by now, even for a run cut short. An interrupted run exits with 128 plus
    // the signal: SIGTERM (15) gives 143.
    if (!looped.wait.error.empty()) {
        console.Fail(looped.wait.error);
        return looped.wait.interrupted ? InterruptedExit() : 1;
    }
    return 0;
}
