#include <atomic>
#include <chrono>
#include <thread>

#include "AudioCodec.h"
#include "Commands.h"
#include "PacketSink.h"

int RunLoopback(Module &module, Console &console, const Args &args)
{
    const std::vector<std::string> allowed = {"pcma", "pcmu", "pcm"};
    std::string codecName = args.Value("--codec", "pcma");
    const AudioCodec *codec = FindCodec(codecName, allowed);
    if (!codec)
        throw UsageError("unknown codec \"" + codecName + "\": use " + CodecList(allowed));
    long seconds = args.Number("--seconds", 10, 1, 86400);
    if (!args.Positional().empty())
        throw UsageError("loopback takes no file argument");
    if (!EnsureModule(module, args))
        return 1;
    IZRAudioCapture *capture = module.Get<IZRAudioCapture>("IZRAudioCapture");
    IZRAudioPlay *play = module.Get<IZRAudioPlay>("IZRAudioPlay");
    if (!capture || !play) {
        Console::Error("the module lacks its capture or playback service");
        if (capture)
            capture->Release();
        if (play)
            play->Release();
        return 1;
    }
    PacketSink sink;
    sink.keepBytes = false;
    std::atomic<double> level{-99};
    std::atomic<size_t> refused{0};
    // Captured packets go straight back to the output, on the capture thread.
    sink.onPacket = [&](CPacket *packet) {
        std::vector<int16_t> pcm = DecodePayload(packet->FrameGetCodec(), packet->FrameGetData(), packet->FrameGetLength());
        level = LevelDb(pcm.data(), pcm.size());
        if (play->InputData(&sink, packet) != 0)
            ++refused;
    };
    play->Start(&sink, 0);
    capture->SetCodec(codec->id);
    capture->Attach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= static_cast<double>(seconds))
            break;
        console.Progress("loopback", elapsed, static_cast<double>(seconds), level);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    capture->Detach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    play->Stop(&sink);
    capture->Release();
    play->Release();
    console.EndProgress();
    console.Result("codec", std::string(codec->name));
    console.Result("packets", static_cast<int64_t>(sink.Count()));
    console.Result("refused", static_cast<int64_t>(refused.load()));
    if (sink.Count() == 0) {
        Console::Error("no sound arrived from the input device: is a sound server running and reachable (PULSE_SERVER)?");
        return 1;
    }
    return 0;
}
