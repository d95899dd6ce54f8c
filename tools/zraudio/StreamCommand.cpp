/*
 * Runs the stream command: it checks the options, loads the module, opens the output if one is
 * asked for and leaves the streaming to RunFilePlayer. The StreamOutcome that call fills holds the
 * figures for the report and tells whether the run was interrupted. Wrong options leave as a
 * UsageError before the module is loaded or the output opened, and main turns that into exit code
 * 2; later failures return 1.
 */
#include <stdio.h>
#include <sys/stat.h>

#include "Commands.h"
#include "FileStreamer.h"
#include "Interrupt.h"
#include "ModuleFormat.h"

namespace {

struct StreamOptions {
    std::string path;
    std::string output; // empty: none
};

// True when `output` names the file `input` is (through any link or spelling).
bool SameFile(const std::string &input, const std::string &output)
{
    // stat follows symbolic links, and hard links share device and inode, so both count as the
    // same file. When either path does not exist the answer is false, so a new output name passes.
    struct stat in = {}, out = {};
    return stat(input.c_str(), &in) == 0 && stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

StreamOptions ReadStreamOptions(const Args &args)
{
    StreamOptions options;
    options.path = args.OnePositional("stream takes one FILE.mp3 or FILE.wav (see zraudio stream --help)");
    options.output = args.Value("--output", "");
    if (options.output == "-" && args.Has("--json"))
        throw UsageError("-o - and --json would both write to standard output: give -o FILE");
    // Has to come before RunStream opens the output, which could otherwise overwrite the sound
    // still to be read.
    if (!options.output.empty() && options.output != "-" && SameFile(options.path, options.output))
        throw UsageError("the output " + options.output + " is the input file: give another name");
    return options;
}

// Says, once the stream has begun, that a VBR file is paced by its first frame.
void NoteVbrPacing(Console &console, const StreamOptions &options, const StreamOutcome &stream)
{
    if (!stream.mp3.vbr)
        return;
    // snprintf cuts the text at 319 characters, so a very long path costs the end of the sentence
    // and cannot overrun the buffer.
    char text[320];
    snprintf(text, sizeof text,
             "%s has a variable bitrate: the player paces it by its first frame (%d kbit/s), so its %.1f s of "
             "sound stream in about %.1f s%s",
             options.path.c_str(), stream.mp3.firstBitrateKbps, stream.mp3.durationSeconds,
             static_cast<double>(stream.expected) * kFilePacketSeconds,
             options.output.empty() ? "" : "; the copy keeps the file's own Xing header, with the file's duration");
    console.Note(text);
}

void ReportStream(Console &console, const StreamOptions &options, const StreamOutcome &outcome)
{
    console.Result("file", options.path);
    if (!options.output.empty())
        console.Result("output", options.output);
    console.Result("packets", static_cast<int64_t>(outcome.packets));
    console.Result("packet_bytes", static_cast<int64_t>(outcome.packetBytes));
    // Bits of a packet over its milliseconds.
    console.Result("bitrate_kbps", static_cast<double>(outcome.packetBytes) * 8 / kFilePacketMs);
    console.Result("vbr", outcome.mp3.vbr);
    // A duration of zero or less is reported as kNoLevel, not as a length.
    console.Result("duration_s", outcome.mp3.durationSeconds > 0 ? outcome.mp3.durationSeconds : kNoLevel);
    console.Result("elapsed_s", outcome.seconds);
}

} // namespace

int RunStream(Module &module, Console &console, const Args &args)
{
    const StreamOptions options = ReadStreamOptions(args);
    if (!EnsureModule(module, args, console))
        return 1;
    // Opened before the work: a path that cannot be written fails now.
    RecordingFile file;
    std::string error;
    if (!options.output.empty() && !file.Open(options.output, RecordingFile::Layout::Raw, 0, error)) {
        console.Fail(error + ": check the folder exists and may be written");
        return 1;
    }
    StreamWatch watch;
    watch.output = options.output.empty() ? nullptr : &file;
    // Both callbacks hold references to locals of this function, so `watch` must not outlive it.
    watch.started = [&](const StreamOutcome &stream) { NoteVbrPacing(console, options, stream); };
    watch.progress = [&](double done, double total) { console.Progress("stream", done, total, kNoLevel); };
    StreamOutcome outcome;
    bool ok = RunFilePlayer(module, options.path, watch, outcome, error);
    console.EndProgress();
    // Closed even after a failed stream; a failed close alone also fails the command.
    if (!options.output.empty() && !file.Close(error))
        ok = false;

    // With no packets there is nothing to report. A stream that breaks after 50 packets still
    // reports those 50, then its error, and returns 1.
    if (!ok && outcome.packets == 0) {
        console.Fail(error);
        return 1;
    }
    ReportStream(console, options, outcome);
    if (!ok) {
        console.Fail(error);
        return 1;
    }
    // Reached only when nothing failed: a run both interrupted and failed returns 1.
    if (outcome.interrupted) {
        console.Fail(InterruptedMessage());
        return InterruptedExit();
    }
    return 0;
}
