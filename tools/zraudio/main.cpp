// zraudio: a host of the audio module for people and scripts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Commands.h"
#include "Interrupt.h"
#include "SoundServer.h"
#include "ZRPrintf.h"

namespace {

const std::set<std::string> kCommon = {"--quiet", "--json", "--help", "-h"};

std::set<std::string> With(std::set<std::string> a, const std::set<std::string> &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

const char *const kCommonHelp =
    "  --quiet       print nothing but errors\n"
    "  --json        print one JSON object at the end (\"ok\" and the results)\n"
    "  --module PATH the module to load (default: $ZRAUDIO_MODULE, else ../lib/libZRAudio.so\n"
    "                beside this program, else the loader's search)\n"
    "Exit codes: 0 done, 1 failed (the message says what to do), 2 bad usage, 130 interrupted.\n";

const Command kCommands[] = {
    {"capture", "record the sound input",
     "usage: zraudio capture [--codec pcma|pcmu|pcm] [--seconds N] [-o FILE.wav|FILE.raw] [--keep-codec]\n"
     "  Records N seconds (default 5, up to 86400) of the default source through the capture\n"
     "  service, encoded with the codec (default pcma). FILE.wav gets decoded 16-bit PCM, or\n"
     "  A-law/mu-law with --keep-codec; FILE.raw gets the packets' bytes as they came.\n"
     "  Ctrl-C stops early and still writes the file.\n",
     {"--codec", "--seconds", "-o", "--module"}, {"--keep-codec"}, RunCapture},
    {"play", "play a sound file or raw codec bytes",
     "usage: zraudio play FILE [--codec pcma|pcmu|pcm|g726] [--volume 0-100]\n"
     "  A sound file (WAV or any layout libsndfile reads) is resampled to 8 kHz mono, encoded\n"
     "  with the codec (default pcma) and fed to the playback service in real time, at the\n"
     "  volume (default 100). A file named *.raw (or .pcm .alaw .ulaw .al .ul .g726) is taken\n"
     "  as bytes of the codec.\n",
     {"--codec", "--volume", "--module"}, {}, RunPlay},
    {"stream", "stream an MP3 or WAV file through a file player",
     "usage: zraudio stream FILE.mp3|FILE.wav [-o OUT.mp3]\n"
     "  Runs a file player over the file (a WAV file is converted to MP3 first, in a temporary\n"
     "  folder) and reports packets, bitrate and time. OUT gets the stream: the file's first\n"
     "  frame header, which the player does not send, then the packets' bytes.\n",
     {"-o", "--module"}, {}, RunStream},
    {"loopback", "feed capture into playback live",
     "usage: zraudio loopback [--seconds N] [--codec pcma|pcmu|pcm]\n"
     "  Plays what the input records, packet by packet, for N seconds (default 10).\n",
     {"--codec", "--seconds", "--module"}, {}, RunLoopback},
    {"demo", "play a tone, hear it back, stream a file, report",
     "usage: zraudio demo\n"
     "  Plays a tone through the playback service, records it back from the sink's monitor\n"
     "  through the capture service, streams a generated WAV file through a file player and\n"
     "  reports. Works on any machine: without a reachable sound server it starts a private\n"
     "  one with a null sink for the demo. Exits 0 only when every part worked.\n",
     {"--module"}, {}, RunDemo},
};

// The module's diagnostics reach the base library's print sink, which --quiet silences too.
void DiscardLine(const char *, void *) {}

void PrintUsage(FILE *to)
{
    fprintf(to, "usage: zraudio COMMAND [options]   (zraudio COMMAND --help for more)\n\ncommands:\n");
    for (const Command &command : kCommands)
        fprintf(to, "  %-9s %s\n", command.name, command.summary);
    fprintf(to, "\ncommon options:\n%s", kCommonHelp);
}

} // namespace

bool EnsureModule(Module &module, const Args &args)
{
    if (!module.Error().empty())
        return false;
    if (!module.Path().empty())
        return true;
    if (!module.Load(args.Value("--module", ""))) {
        Console::Error(module.Error());
        return false;
    }
    return true;
}

bool RequireSoundServer(Console &console)
{
    const char *backend = getenv("ZRAUDIO_WAVE_BACKEND");
    if ((backend && strcmp(backend, "virtual") == 0) || SoundServer::Ask() != SoundServer::Probe::Silent)
        return true;
    console.Fail(NoServerAdvice());
    return false;
}

int main(int argc, char **argv)
{
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h") || !strcmp(argv[1], "help")) {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (!strcmp(argv[1], "--version") || !strcmp(argv[1], "-V")) {
        printf("zraudio %s\n", ZRAUDIO_VERSION);
        return 0;
    }
    for (const Command &command : kCommands) {
        if (strcmp(argv[1], command.name) != 0)
            continue;
        try {
            Args args(argc, argv, 2, command.valued, With(command.flags, kCommon));
            if (args.Has("--help") || args.Has("-h")) {
                printf("%s\noptions of every command:\n%s", command.help, kCommonHelp);
                return 0;
            }
            OutputMode mode = args.Has("--json") ? OutputMode::Json : args.Has("--quiet") ? OutputMode::Quiet : OutputMode::Normal;
            if (mode == OutputMode::Quiet)
                ZRSetPrintSink(DiscardLine, nullptr);
            CatchInterrupts();
            Console console(mode);
            Module module;
            int rc = command.run(module, console, args);
            console.Finish(rc == 0);
            return rc;
        } catch (const UsageError &error) {
            Console::Error(error.What());
            fprintf(stderr, "%s", command.help);
            return 2;
        }
    }
    Console::Error(std::string("unknown command \"") + argv[1] + "\"");
    PrintUsage(stderr);
    return 2;
}
