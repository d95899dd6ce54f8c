#include <stdio.h>

#include "Commands.h"
#include "FileStreamer.h"
#include "Interrupt.h"

int RunStream(Module &module, Console &console, const Args &args)
{
    if (args.Positional().size() != 1)
        throw UsageError("stream takes one FILE.mp3 or FILE.wav (see zraudio stream --help)");
    const std::string &path = args.Positional()[0];
    std::string output = args.Value("-o", "");
    if (!EnsureModule(module, args))
        return 1;
    StreamOutcome outcome;
    std::string error;
    bool ok = StreamFile(module, path, !output.empty(),
                         [&](double done, double total) { console.Progress("stream", done, total, kNoLevel); },
                         outcome, error);
    console.EndProgress();
    if (!ok && outcome.packets == 0) {
        console.Fail(error);
        return 1;
    }
    if (!output.empty()) {
        FILE *file = fopen(output.c_str(), "wb");
        bool written = file && fwrite(outcome.bytes.data(), 1, outcome.bytes.size(), file) == outcome.bytes.size();
        if (file)
            written = fclose(file) == 0 && written;
        if (!written) {
            console.Fail("cannot write " + output + ": check the folder exists and has room");
            return 1;
        }
        console.Result("output", output);
    }
    console.Result("packets", static_cast<int64_t>(outcome.packets));
    console.Result("packet_bytes", static_cast<int64_t>(outcome.packetBytes));
    // A packet carries 40 ms of audio at the file's bitrate: 5 bytes per kbit/s.
    console.Result("bitrate", static_cast<double>(outcome.packetBytes) / 5.0, "kbit/s");
    console.Result("elapsed", outcome.seconds, "s");
    if (!ok) {
        console.Fail(error);
        return 1;
    }
    if (outcome.interrupted) {
        console.Fail("interrupted");
        return kInterruptedExit;
    }
    return 0;
}
