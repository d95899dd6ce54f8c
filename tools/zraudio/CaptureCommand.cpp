#include <stdio.h>

#include <atomic>

#include "AudioCodec.h"
#include "CaptureWait.h"
#include "Commands.h"
#include "Interrupt.h"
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
    if (args.Has("--keep-codec") && !wav)
        throw UsageError("--keep-codec applies to a FILE.wav output");
    if (!args.Positional().empty())
        throw UsageError("capture takes no file argument; use -o FILE");
    if (!RequireSoundServer(console) || !EnsureModule(module, args))
        return 1;

    IZRAudioCapture *capture = module.Get<IZRAudioCapture>("IZRAudioCapture");
    if (!capture) {
        console.Fail("the module offers no capture service");
        return 1;
    }
    PacketSink sink;
    sink.onlyCodec = codec->id;
    std::atomic<double> level{-99};
    sink.onPacket = [&](CPacket *packet) {
        std::vector<int16_t> pcm = DecodePayload(packet->FrameGetCodec(), packet->FrameGetData(), packet->FrameGetLength());
        level = LevelDb(pcm.data(), pcm.size());
    };
    capture->SetCodec(codec->id);
    capture->Attach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    CaptureWait wait = CaptureFor(sink, static_cast<double>(seconds), *codec, [&](double done) {
        console.Progress("capture", done, static_cast<double>(seconds), level);
    });
    capture->Detach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    capture->Release();
    console.EndProgress();

    if (sink.Count() == 0) {
        console.Fail(wait.error);
        return wait.interrupted ? kInterruptedExit : 1;
    }
    std::vector<uint8_t> bytes = sink.Bytes();
    std::vector<int16_t> pcm = DecodePayload(codec->id, bytes.data(), bytes.size());
    if (!output.empty()) {
        std::string error;
        if (raw) {
            FILE *file = fopen(output.c_str(), "wb");
            bool ok = file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
            if (file)
                ok = fclose(file) == 0 && ok;
            if (!ok) {
                console.Fail("cannot write " + output + ": check the folder exists and has room");
                return 1;
            }
        } else if (!WriteWavFile(output, pcm, args.Has("--keep-codec") ? codec->id : static_cast<uint16_t>(CODEC_PCM), error)) {
            console.Fail(error);
            return 1;
        }
        console.Result("output", output);
    }
    console.Result("codec", std::string(codec->name));
    console.Result("packets", static_cast<int64_t>(sink.Count()));
    console.Result("seconds", static_cast<double>(pcm.size()) / 8000.0, "s");
    console.Result("level", LevelDb(pcm.data(), pcm.size()), "dBFS");
    if (!wait.error.empty()) {
        console.Fail(wait.error);
        return wait.interrupted ? kInterruptedExit : 1;
    }
    return 0;
}
