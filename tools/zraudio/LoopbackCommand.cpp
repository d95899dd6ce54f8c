/*
 * Plays captured sound straight back for a set number of seconds. The arguments are checked first,
 * then the sound server and the module, and only then are the two services fetched. Packets cross
 * from input to output inside the sink's handler, while this thread waits, shows progress and
 * finally prints the totals.
 */
#include <atomic>

#include "AudioCodec.h"
#include "CaptureWait.h"
#include "Commands.h"
#include "Interrupt.h"
#include "PacketSink.h"

namespace {

const std::vector<std::string> kAllowed = {"pcma", "pcmu", "pcm"};

} // namespace

int RunLoopback(Module &module, Console &console, const Args &args)
{
    std::string codecName = args.Value("--codec", "pcma");
    const AudioCodec *codec = FindCodec(codecName, kAllowed);
    if (!codec)
        throw UsageError("unknown codec \"" + codecName + "\": use " + CodecList(kAllowed));
    long seconds = args.Number("--seconds", 10, 1, 86400);
    // The same default as play's: the module's own default is half volume.
    long volume = args.Number("--volume", 100, 0, 100);
    if (!args.Positional().empty())
        throw UsageError("loopback takes no file argument");
    if (!RequireSoundServer(console, {args.Value("--device", ""), args.Value("--source", "")}) || !EnsureModule(module, args, console))
        return 1;
    IZRAudioCapture *capture = module.Get<IZRAudioCapture>("IZRAudioCapture");
    IZRAudioPlay *play = module.Get<IZRAudioPlay>("IZRAudioPlay");
    // One service may be there without the other, so whichever was obtained is released.
    if (!capture || !play) {
        console.Fail("the module lacks its capture or playback service");
        if (capture)
            capture->Release();
        if (play)
            play->Release();
        return 1;
    }
    // The sink's address also names the playback source: Start, InputData and Stop must all get
    // the same pointer.
    PacketSink sink;
    // Only totals are needed, and a run may last 86400 seconds: at 8000 bytes a second, keeping
    // the bytes would take about 691 MB.
    sink.keepBytes = false;
    sink.keepArrivals = false;
    sink.onlyCodec = codec->id;
    std::atomic<double> level{-99};
    std::atomic<size_t> refused{0};
    // Captured packets go straight back to the output, on the capture thread.
    sink.onPacket = [&](CPacket *packet) {
        std::vector<int16_t> pcm = DecodePayload(packet->FrameGetCodec(), packet->FrameGetData(), packet->FrameGetLength());
        level = LevelDb(pcm.data(), pcm.size());
        if (play->InputData(&sink, packet) != 0)
            ++refused;
    };
    // The source is started before the capture is attached, because the handler feeds it from the
    // first packet on.
    play->Start(&sink, 0);
    play->SetVolume(static_cast<uint16_t>(volume));
    capture->SetCodec(codec->id);
    capture->Attach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    CaptureWait wait = CaptureFor(sink, static_cast<double>(seconds), *codec, [&](double done, std::string &) {
        console.Progress("loopback", done, static_cast<double>(seconds), level);
        return true;
    });
    // Detached first: no packet is on its way to the playback object when its source goes.
    capture->Detach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    play->Stop(&sink);
    capture->Release();
    play->Release();
    console.EndProgress();
    console.Result("codec", std::string(codec->name));
    console.Result("packets", static_cast<int64_t>(sink.Count()));
    console.Result("refused_packets", static_cast<int64_t>(refused.load()));
    // PCM takes two bytes a sample and the other codecs one, at 8000 samples a second: 80000 bytes
    // of pcma are 10 s.
    console.Result("duration_s", static_cast<double>(sink.TotalLength()) / (codec->id == CODEC_PCM ? 16000.0 : 8000.0));
    console.Result("volume_percent", static_cast<int64_t>(volume));
    if (!wait.error.empty()) {
        console.Fail(wait.error);
        return wait.interrupted ? InterruptedExit() : 1;
    }
    return 0;
}
