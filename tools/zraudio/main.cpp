// zraudio: a host of the audio module for people and scripts.
#include <stdio.h>
#include <string.h>

#include "Commands.h"

namespace {

const std::set<std::string> kCommon = {"--quiet", "--json", "--help", "-h"};

std::set<std::string> With(std::set<std::string> a, const std::set<std::string> &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

const Command kCommands[] = {
    {"capture", "record the sound input",
     "usage: zraudio capture [--codec pcma|pcmu|pcm] [--seconds N] [-o FILE.wav|FILE.raw] [--keep-codec]\n"
     "  Records N seconds (default 5) through the capture service.\n"
     "  FILE.wav gets decoded 16-bit PCM (A-law/mu-law WAV with --keep-codec);\n"
     "  FILE.raw gets the packets' bytes as they came.\n",
     {"--codec", "--seconds", "-o", "--module"}, {"--keep-codec"}, RunCapture},
    {"play", "play a sound file or raw codec bytes",
     "usage: zraudio play FILE [--codec pcma|pcmu|pcm|g726] [--volume 0-100]\n"
     "  A sound file (WAV or any layout libsndfile reads) is resampled to 8 kHz mono, encoded\n"
     "  with the codec (default pcma) and fed to the playback service in real time.\n"
     "  A file named *.raw (or .pcm .alaw .ulaw .g726) is taken as bytes of that codec.\n",
     {"--codec", "--volume", "--module"}, {}, RunPlay},
    {"stream", "stream an MP3 or WAV file through a file player",
     "usage: zraudio stream FILE.mp3|FILE.wav [-o OUT.mp3]\n"
     "  Runs a file player and writes the packets' bytes (an MP3 stream) to OUT.\n"
     "  A WAV file is first converted to tmp.mp3 in the current folder.\n",
     {"-o", "--module"}, {}, RunStream},
    {"loopback", "feed capture into playback live",
     "usage: zraudio loopback [--seconds N] [--codec pcma|pcmu|pcm]\n"
     "  Plays what the input records, packet by packet, for N seconds (default 10).\n",
     {"--codec", "--seconds", "--module"}, {}, RunLoopback},
    {"demo", "play a tone, hear it back, stream a file, report",
     "usage: zraudio demo\n"
     "  Works on any machine: without a reachable sound server it starts a private one with a\n"
     "  null sink for the demo. Exits 0 only when every part worked.\n",
     {"--module"}, {}, RunDemo},
};

void PrintUsage(FILE *to)
{
    fprintf(to, "usage: zraudio COMMAND [options]   (zraudio COMMAND --help for more)\n\ncommands:\n");
    for (const Command &command : kCommands)
        fprintf(to, "  %-9s %s\n", command.name, command.summary);
    fprintf(to, "\ncommon options: --quiet (errors only), --json (one JSON object), --module PATH\n");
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

int main(int argc, char **argv)
{
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h") || !strcmp(argv[1], "help")) {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const Command &command : kCommands) {
        if (strcmp(argv[1], command.name) != 0)
            continue;
        try {
            Args args(argc, argv, 2, command.valued, With(command.flags, kCommon));
            if (args.Has("--help") || args.Has("-h")) {
                fputs(command.help, stdout);
                return 0;
            }
            OutputMode mode = args.Has("--json") ? OutputMode::Json : args.Has("--quiet") ? OutputMode::Quiet : OutputMode::Normal;
            Console console(mode);
            Module module;
            int rc = command.run(module, console, args);
            console.Finish(rc == 0);
            return rc;
        } catch (const UsageError &error) {
            Console::Error(error.What());
            fputs(command.help, stderr);
            return 2;
        }
    }
    Console::Error(std::string("unknown command \"") + argv[1] + "\"");
    PrintUsage(stderr);
    return 2;
}
