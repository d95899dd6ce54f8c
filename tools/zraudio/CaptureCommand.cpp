#include <atomic>
#include <chrono>
#include <thread>

#include "AudioCodec.h"
#include "Commands.h"
#include "PacketSink.h"
#include "SoundFile.h"

namespace {

bool EndsWith(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

int RunCapture(Module &module, Console &console, const Args &args)
{
    const std::vector<std::string> allowed = {"pcma", "pcmu", "pcm"};
    std::string codecName = args.Value("--codec", "pcma");
    const AudioCodec *codec = FindCodec(codecName, allowed);
    if (!codec)
        throw UsageError("unknown codec \"" + codecName + "\": use " + CodecList(allowed));
    long seconds = args.Number("--seconds", 5, 1, 86400);
    std::string output = args.Value("-o", "");
    bool wav = EndsWith(output, ".wav"), raw = EndsWith(output, ".raw");
    if (!output.empty() && !wav && !raw)
        throw UsageError("-o takes a FILE.wav or FILE.raw, not \"" + output + "\"");
    if (!args.Positional().empty())
        throw UsageError("capture takes no file argument; use -o FILE");
    if (!EnsureModule(module, args))
        return 1;

    IZRAudioCapture *capture = module.Get<IZRAudioCapture>("IZRAudioCapture");
    if (!capture) {
        Console::Error("the module offers no capture service");
        return 1;
    }
    PacketSink sink;
    std::atomic<double> level{-99};
    sink.onPacket = [&](CPacket *packet) {
        std::vector<int16_t> pcm = DecodePayload(packet->FrameGetCodec(), packet->FrameGetData(), packet->FrameGetLength());
        level = LevelDb(pcm.data(), pcm.size());
    };
    capture->SetCodec(codec->id);
    capture->Attach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= static_cast<double>(seconds))
            break;
        console.Progress("capture", elapsed, static_cast<double>(seconds), level);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    capture->Detach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    capture->Release();
    console.EndProgress();

    std::vector<uint8_t> bytes = sink.Bytes();
    if (sink.Count() == 0) {
        Console::Error("no sound arrived from the input device: is a sound server running and reachable "
                       "(PULSE_SERVER), with a source to record from?");
        return 1;
    }
    std::vector<int16_t> pcm = DecodePayload(codec->id, bytes.data(), bytes.size());
    if (!output.empty()) {
        std::string error;
        if (raw) {
            FILE *file = fopen(output.c_str(), "wb");
            bool ok = file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
            if (file)
                ok = fclose(file) == 0 && ok;
            if (!ok) {
                Console::Error("cannot write " + output);
                return 1;
            }
        } else if (!WriteWavFile(output, pcm, args.Has("--keep-codec") ? codec->id : static_cast<uint16_t>(CODEC_PCM), error)) {
            Console::Error(error);
            return 1;
        }
        console.Result("output", output);
    }
    console.Result("codec", std::string(codec->name));
    console.Result("packets", static_cast<int64_t>(sink.Count()));
    console.Result("seconds", static_cast<double>(pcm.size()) / 8000.0, "s");
    console.Result("level", LevelDb(pcm.data(), pcm.size()), "dBFS");
    return 0;
}
