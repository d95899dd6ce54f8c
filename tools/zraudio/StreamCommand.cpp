#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "Commands.h"
#include "PacketSink.h"

int RunStream(Module &module, Console &console, const Args &args)
{
    if (args.Positional().size() != 1)
        throw UsageError("stream takes one FILE.mp3 or FILE.wav (see zraudio stream --help)");
    const std::string &path = args.Positional()[0];
    std::string output = args.Value("-o", "");
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || access(path.c_str(), R_OK) != 0) {
        Console::Error("cannot open " + path + ": " + strerror(errno));
        return 1;
    }
    if (!EnsureModule(module, args))
        return 1;
    IZRAudioWavPlay *player = module.Get<IZRAudioWavPlay>("IZRAudioWavPlay");
    if (!player) {
        Console::Error("the module offers no file player");
        return 1;
    }
    PacketSink sink;
    sink.keepBytes = !output.empty();
    player->Attach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    auto start = std::chrono::steady_clock::now();
    player->Start(CZRString(path.c_str())); // a WAV file is converted before this returns
    // The first packet leaves at once; the end of the file is not announced, so the stream is
    // over when no packet has come for several periods.
    sink.WaitFor(1, std::chrono::seconds(3));
    // Ten periods without a packet end the stream, so a slow moment of the machine does not.
    constexpr auto kQuiet = std::chrono::milliseconds(400);
    size_t last = 0;
    auto lastChange = std::chrono::steady_clock::now();
    while (sink.Count() > 0) {
        sink.WaitFor(last + 1, std::chrono::milliseconds(100));
        size_t count = sink.Count();
        auto now = std::chrono::steady_clock::now();
        if (count != last) {
            last = count;
            lastChange = now;
        } else if (now - lastChange >= kQuiet) {
            break;
        }
        double elapsed = std::chrono::duration<double>(now - start).count();
        // Each packet is 40 ms of audio; the total is estimated from the file's size.
        double total = sink.LastLength() ? static_cast<double>(info.st_size) / (sink.LastLength() * 25.0) : elapsed;
        console.Progress("stream", elapsed, total > elapsed ? total : elapsed, -99);
    }
    player->Stop();
    player->Detach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    player->Release();
    delete player; // file players are the holder's to destroy
    console.EndProgress();

    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sink.Count() == 0) {
        Console::Error(path + " gave no packets: it must be an MP3 file starting with a frame (after an "
                              "ID3v2 tag), or a WAV file that converts");
        return 1;
    }
    if (!output.empty()) {
        std::vector<uint8_t> bytes = sink.Bytes();
        FILE *file = fopen(output.c_str(), "wb");
        bool ok = file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (file)
            ok = fclose(file) == 0 && ok;
        if (!ok) {
            Console::Error("cannot write " + output);
            return 1;
        }
        console.Result("output", output);
    }
    console.Result("packets", static_cast<int64_t>(sink.Count()));
    // A packet carries 40 ms of audio at the nominal bitrate: 5 bytes per kbit/s.
    console.Result("bitrate", static_cast<double>(sink.LastLength()) / 5.0, "kbit/s");
    console.Result("elapsed", elapsed, "s");
    return 0;
}
