/*
 * Streams one sound file through the module's file player, copies the stream to an output when one
 * is named, and reports what came of it. The arguments are checked first, then the module is
 * loaded, then the output opened, so bad usage or an unwritable path ends the run before any
 * streaming. StreamFile does the work and fills one outcome, which the results and the exit code
 * are read from.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "Commands.h"
#include "FileStreamer.h"
#include "Interrupt.h"

namespace {

// True when `output` names the file `input` is (through any link or spelling).
bool SameFile(const std::string &input, const std::string &output)
{
    // stat follows symbolic links, and a device and inode pair identifies a file whatever its
    // path. An output that does not exist yet fails its stat and so counts as different.
    struct stat in = {}, out = {};
    return stat(input.c_str(), &in) == 0 && stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

// A packet carries 40 ms of audio.
constexpr double kPacketSeconds = 0.040;

} // namespace

int RunStream(Module &module, Console &console, const Args &args)
{
    const std::string &path = args.OnePositional("stream takes one FILE.mp3 or FILE.wav (see zraudio stream --help)");
    std::string output = args.Value("--output", "");
    if (output == "-" && args.Has("--json"))
        throw UsageError("-o - and --json would both write to standard output: give -o FILE");
    // Compared before the output is opened, so the run never writes over the file it is reading.
    if (!output.empty() && output != "-" && SameFile(path, output))
        throw UsageError("the output " + output + " is the input file: give another name");
    if (!EnsureModule(module, args, console))
        return 1;
    // Opened before the work: a path that cannot be written fails now.
    RecordingFile file;
    std::string error;
    if (!output.empty() && !file.Open(output, RecordingFile::Layout::Raw, 0, error)) {
        console.Fail(error + ": check the folder exists and may be written");
        return 1;
    }
    StreamOutcome outcome;
    auto started = [&](const StreamOutcome &stream) {
        if (!stream.mp3.vbr)
            return;
        char text[320];
        snprintf(text, sizeof text,
                 "%s has a variable bitrate: the player paces it by its first frame (%d kbit/s), so its %.1f s of "
                 "sound stream in about %.1f s%s",
                 path.c_str(), stream.mp3.firstBitrateKbps, stream.mp3.durationSeconds,
                 static_cast<double>(stream.expected) * kPacketSeconds,
                 output.empty() ? "" : "; the copy keeps the file's own Xing header, with the file's duration");
        console.Note(text);
    };
    // A null file means that no copy is kept.
    bool ok = StreamFile(module, path, output.empty() ? nullptr : &file, started,
                         [&](double done, double total) { console.Progress("stream", done, total, kNoLevel); },
                         outcome, error);
    console.EndProgress();
    if (!output.empty() && !file.Close(error))
        ok = false;
    // A failure before the first packet has nothing to report. After some packets, the results are
    // printed first and the failure follows them.
    if (!ok && outcome.packets == 0) {
        console.Fail(error);
        return 1;
    }
    console.Result("file", path);
    if (!output.empty())
        console.Result("output", output);
    console.Result("packets", static_cast<int64_t>(outcome.packets));
    // The bitrate below comes from this size: 640 bytes in 40 ms are 5120 bits, so 128 kbit/s, and
    // 640 / 5 gives 128.
    console.Result("packet_bytes", static_cast<int64_t>(outcome.packetBytes));
    // A packet carries 40 ms of audio at the file's bitrate: 5 bytes per kbit/s.
    console.Result("bitrate_kbps", static_cast<double>(outcome.packetBytes) / 5.0);
    console.Result("vbr", outcome.mp3.vbr);
    // A duration of 0 means unknown here, so kNoLevel is passed in place of a false zero.
    console.Result("duration_s", outcome.mp3.durationSeconds > 0 ? outcome.mp3.durationSeconds : kNoLevel);
    console.Result("elapsed_s", outcome.seconds);
    if (!ok) {
        console.Fail(error);
        return 1;
    }
    // An interrupted stream can still be ok: its partial results stand, but the exit code tells
    // the signal.
    if (outcome.interrupted) {
        console.Fail(InterruptedMessage());
        return InterruptedExit();
    }
    return 0;
}
