// zraudio: a host of the audio module for people and scripts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Commands.h"
#include "Interrupt.h"
#include "SoundServer.h"
#include "ZRBase/ZRPrintf.h"

namespace {

// main appends these to the chosen command's own options before parsing, so a command's row must
// not repeat them. A 0 in the second field means there is no short form, and a null third field
// means the option takes no value.
const std::vector<OptionInfo> kCommon = {
    {"--quiet", 'q', nullptr, "print nothing but errors"},
    {"--json", 0, nullptr, "print one JSON object on standard output at the end (see JSON)"},
    {"--module", 0, "PATH", "the module to load (see ZRAUDIO_MODULE)"},
    {"--help", 'h', nullptr, "show this help"},
    {"--version", 'V', nullptr, "show the version"},
};

// Shared by the commands that record. The play command has its own --codec entry because it also
// accepts g726.
constexpr OptionInfo kCodec = {"--codec", 'c', "CODEC", "pcma (default), pcmu or pcm"};
constexpr OptionInfo kSeconds = {"--seconds", 's', "N", "how long, in whole seconds (1 to 86400)"};
constexpr OptionInfo kVolume = {"--volume", 0, "0-100", "playback volume (default 100)"};

constexpr const char *kCommonText =
    "Standard output carries only data (with -o -) and the JSON object; progress, results and\n"
    "errors go to standard error. Progress is drawn only on a terminal.\n"
    "Exit codes: 0 done, 1 failed (the message says what to do), 2 bad usage, 128 + the signal\n"
    "when interrupted (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP; a recording is kept).\n"
    "\n"
    "JSON: one object with \"ok\" (true or false), \"error\" (text, only when not ok) and the\n"
    "command's results (its --help lists their keys). A unit ends the name of a key that has\n"
    "one (_s seconds, _ms milliseconds, _dbfs dB of full scale, _kbps kbit/s, _percent); null\n"
    "is unknown. Names of files that are not UTF-8 show U+FFFD for the bytes that are not.\n"
    "\n"
    "Environment:\n"
    "  PULSE_SERVER          the sound server (e.g. unix:/run/user/1000/pulse/native)\n"
    "  PULSE_SINK            the sink to play to when -d is not given (-d sets it)\n"
    "  PULSE_SOURCE          the source to record from when -d is not given (-d sets it)\n"
    "  ZRAUDIO_MODULE        the module when --module is not given (else ../lib/libZRAudio.so\n"
    "                        beside this program, else the loader's search)\n"
    "  ZRAUDIO_WAVE_BACKEND  \"virtual\": simulated devices, no server needed\n";

// This table drives both dispatch and help: main matches the first field exactly, parses with the
// row's options and calls the function at its end, while PrintUsage lists the first two fields. A
// new row is therefore enough to make a command reachable and listed. The key list before the
// function is only printed by --help, so it has to be kept in step by hand with the results the
// command reports.
const Command kCommands[] = {
    {"capture", "record the sound input",
     "usage: zraudio capture [options] [-o FILE|-]",
     "  Records N seconds (default 5) of the source through the capture service, encoded with\n"
     "  the codec, into FILE as it records: the file is a valid WAV at every moment, and Ctrl-C,\n"
     "  SIGTERM and SIGHUP end the recording with the file complete. FILE.wav (and - for\n"
     "  standard output) gets 16-bit PCM, or A-law/mu-law with --keep-codec; --raw, or a name\n"
     "  ending in .raw, .al/.alaw, .ul/.ulaw/.mu or .pcm/.s16, gets the packets' bytes as they\n"
     "  came (the name's codec, when it has one, is the codec recorded).\n",
     {kCodec, kSeconds, {"--output", 'o', "FILE", "where to write (- for standard output)"},
      {"--keep-codec", 'k', nullptr, "a WAV file in A-law or mu-law as recorded"},
      {"--raw", 'r', nullptr, "write the packets' bytes, without a header"},
      {"--device", 'd', "SOURCE", "the source to record from (as pactl list short sources names it)"}},
     "output, codec, packets, duration_s, level_dbfs", RunCapture},
    {"play", "play a sound file or raw codec bytes",
     "usage: zraudio play [options] FILE|-",
     "  A sound file (WAV or any layout libsndfile reads; - for standard input) is resampled to\n"
     "  8 kHz mono, encoded with the codec and fed to the playback service in real time. Raw\n"
     "  codec bytes are known by their name: .al/.alaw A-law, .ul/.ulaw/.mu mu-law, .g726\n"
     "  G.726-32, .pcm/.s16 16-bit PCM at 8 kHz; any other raw name (.raw), or --raw, needs\n"
     "  --codec.\n",
     {{"--codec", 'c', "CODEC", "pcma (default), pcmu, pcm or g726"}, kVolume,
      {"--raw", 'r', nullptr, "the input is raw codec bytes (give --codec)"},
      {"--device", 'd', "SINK", "the sink to play to (as pactl list short sinks names it)"}},
     "file, codec, packets, duration_s, volume_percent", RunPlay},
    {"stream", "stream an MP3 or WAV file through a file player",
     "usage: zraudio stream [options] FILE.mp3|FILE.wav",
     "  Runs a file player over the file (a WAV file is converted to MP3 first, in a temporary\n"
     "  folder) and reports packets, bitrate and time. OUT gets the stream as it comes: the\n"
     "  file's first frame header, which the player does not send, then the packets' bytes. The\n"
     "  player paces every file by its first frame's bitrate: a VBR file takes longer or shorter\n"
     "  than its duration, and a note says so.\n",
     {{"--output", 'o', "OUT", "where to write the stream (- for standard output)"}},
     "file, output, packets, packet_bytes, bitrate_kbps, vbr, duration_s (the file's), elapsed_s (the stream's)",
     RunStream},
    {"loopback", "feed capture into playback live",
     "usage: zraudio loopback [options]",
     "  Plays what the input records, packet by packet, for N seconds (default 10).\n",
     {kCodec, kSeconds, kVolume, {"--device", 'd', "SINK", "the sink to play to"},
      {"--source", 0, "SOURCE", "the source to record from"}},
     "codec, packets, refused_packets, duration_s, volume_percent", RunLoopback},
    {"demo", "play a tone, hear it back, stream a file, report",
     "usage: zraudio demo [options]",
     "  Plays a tone through the playback service, records it back from the sink's monitor\n"
     "  through the capture service, streams a generated WAV file through a file player and\n"
     "  reports. Works on any machine: without a reachable sound server it starts a private\n"
     "  one with a null sink for the demo. Exits 0 only when every part worked.\n",
     {}, "sound_server, tone_found, tone_level_dbfs, latency_ms, tone_rounds, packets_streamed, packets_expected, result",
     RunDemo},
};

// The module's diagnostics reach the base library's print sink, which --quiet silences too.
void DiscardLine(const char *, void *) {}

void PrintUsage(FILE *to)
{
    // Names are padded to nine columns to line up the summaries; a longer name would push its own
    // summary to the right.
    fprintf(to, "usage: zraudio COMMAND [options]   (zraudio COMMAND --help for more)\n\ncommands:\n");
    for (const Command &command : kCommands)
        fprintf(to, "  %-9s %s\n", command.name, command.summary);
    fprintf(to, "\noptions of every command:\n%s\n%s", OptionHelp(kCommon).c_str(), kCommonText);
}

void PrintVersion() { printf("zraudio %s\n", ZRAUDIO_VERSION); }

// --json among the words before any "--": a usage error then answers in JSON too.
bool AsksForJson(int argc, char **argv)
{
    // Starts at 2 to pass over the program and the command name. `zraudio play --json --bogus`
    // gives true, and `zraudio play -- --json` gives false, because after "--" the word is an
    // operand. The words are scanned raw since this answer is needed even when parsing them fails.
    for (int i = 2; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (strcmp(argv[i], "--json") == 0)
            return true;
    }
    return false;
}

} // namespace

// Loads the module on first use and can be called again: a module with a path is already loaded,
// and one with an error has failed before. Only the call that tries the load reports its failure,
// so a repeated call returns false without printing the message twice. The caller just returns its
// failure code.
bool EnsureModule(Module &module, const Args &args, Console &console)
{
    if (!module.Error().empty())
        return false;
    if (!module.Path().empty())
        return true;
    if (!module.Load(args.Value("--module", ""))) {
        console.Fail(module.Error());
        return false;
    }
    return true;
}

// Confirms that a server answers and has the chosen devices, then hands the choice on through the
// environment. It has to run before playback or recording opens a device, because a later change
// to these variables would not move a stream already open.
bool RequireSoundServer(Console &console, const DeviceChoice &devices)
{
    // Simulated devices need no server, so neither the check nor the device variables apply. The
    // value must be exactly "virtual".
    const char *backend = getenv("ZRAUDIO_WAVE_BACKEND");
    if (backend && strcmp(backend, "virtual") == 0)
        return true;
    std::string error;
    if (!SoundServer::Check(devices.sink, devices.source, error)) {
        console.Fail(error);
        return false;
    }
    // Set only after the check has passed, and replacing any value already there, so -d wins over
    // the user's own PULSE_SINK. With no device chosen, the inherited variable is left as it was.
    if (!devices.sink.empty())
        setenv("PULSE_SINK", devices.sink.c_str(), 1);
    if (!devices.source.empty())
        setenv("PULSE_SOURCE", devices.source.c_str(), 1);
    return true;
}

int main(int argc, char **argv)
{
    // Help that was asked for is a success on standard output. A bare `zraudio` prints the same
    // text as an error, on standard error with code 2, so a script reading standard output gets no
    // stray text.
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h") || !strcmp(argv[1], "help")) {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (!strcmp(argv[1], "--version") || !strcmp(argv[1], "-V")) {
        PrintVersion();
        return 0;
    }
    for (const Command &command : kCommands) {
        if (strcmp(argv[1], command.name) != 0)
            continue;
        std::vector<OptionInfo> options = command.options;
        options.insert(options.end(), kCommon.begin(), kCommon.end());
        // Found before the try block because Args may throw while parsing, and the handler must
        // still know which form the error takes.
        bool json = AsksForJson(argc, argv);
        try {
            // Shifted by one so that the command name stands where a program name would, and the
            // words after it are the ones to parse.
            Args args(argc - 1, argv + 1, options);
            // Help and version are answered after parsing but before signals are caught or a
            // module exists, so they work on a machine where the module cannot load.
            if (args.Has("--help")) {
                printf("%s\n%s\noptions:\n%s\nJSON keys: %s\n\n%s", command.usage, command.help, OptionHelp(options).c_str(),
                       command.json, kCommonText);
                return 0;
            }
            if (args.Has("--version")) {
                PrintVersion();
                return 0;
            }
            // --json takes precedence when --quiet is given too; the mode is then Json, and the
            // print sink below stays as it is.
            OutputMode mode = args.Has("--json") ? OutputMode::Json : args.Has("--quiet") ? OutputMode::Quiet : OutputMode::Normal;
            // Installed before the command runs, since that is when the module is loaded and may
            // begin to print.
            if (mode == OutputMode::Quiet)
                ZRSetPrintSink(DiscardLine, nullptr);
            CatchInterrupts();
            // Declared before the module so that it is destroyed after it. Both are gone once a
            // UsageError reaches the handler, which is why the handler uses Console's static
            // functions.
            Console console(mode);
            Module module;
            int rc = command.run(module, console, args);
            // Only code 0 finishes as ok; a failure or an interruption, such as 130 for Ctrl-C,
            // finishes as not ok and the code is passed on unchanged.
            console.Finish(rc == 0);
            return rc;
        } catch (const UsageError &error) {
            // Commands throw UsageError too, as when stream is given both `-o -` and --json, so
            // errors found while parsing and those found later end alike with the command's usage
            // line and code 2.
            Console::UsageFailure(error.What(), json);
            fprintf(stderr, "%s   (zraudio %s --help for more)\n", command.usage, command.name);
            return 2;
        }
    }
    // Reached only when no row matched, as every path through a matching row returns.
    Console::Error(std::string("unknown command \"") + argv[1] + "\"");
    PrintUsage(stderr);
    return 2;
}
