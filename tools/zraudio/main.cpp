// zraudio: a host of the audio module for people and scripts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "AlsaQuery.h"
#include "Commands.h"
#include "DeviceBackend.h"
#include "Help.h"
#include "Interrupt.h"
#include "SoundServer.h"
#include "ZRBase/ZRPrintf.h"

namespace {

struct Command {
    const char *name; // as Help.h names it
    int (*run)(Module &module, Console &console, const Args &args);
};

const Command kCommands[] = {
    {"capture", RunCapture}, {"play", RunPlay}, {"stream", RunStream},
    {"loopback", RunLoopback}, {"demo", RunDemo}, {"devices", RunDevices},
};

// The module's diagnostics reach the base library's print sink, which --quiet silences too.
void DiscardLine(const char *, void *) {}

void PrintUsage(FILE *to) { fputs(ToolHelpText().c_str(), to); }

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

namespace {

// A name the environment gives is checked as one -d gives: otherwise a wrong one plays to
// nowhere and reports success.
struct NamedDevice {
    std::string name;
    bool fromEnvironment = false;
};
NamedDevice Named(const std::optional<std::string> &given, const char *variable)
{
    const char *value = getenv(variable);
    if (!given->empty())
        return {*given, false};
    return {value ? value : "", value && *value};
}

bool RequireServerDevices(Console &console, const DeviceChoice &devices)
{
    const auto device = [](const std::optional<std::string> &given, const char *variable) {
        SoundServer::Device device;
        if (!given)
            return device;
        const NamedDevice named = Named(given, variable);
        device.name = named.name;
        device.fromEnvironment = given->empty();
        device.variable = variable;
        return device;
    };
    const SoundServer::Device sink = device(devices.sink, "PULSE_SINK");
    const SoundServer::Device source = device(devices.source, "PULSE_SOURCE");
    std::string error;
    if (!SoundServer::Check(sink, source, error)) {
        // With no setting the module would have taken ALSA's device, had it opened.
        if (!AlsaRefusal().empty())
            error += "; nor does ALSA's playback device \"" + AlsaDefaultName(false) + "\" open (" + AlsaRefusal() + ")";
        console.Fail(error);
        return false;
    }
    if (!sink.name.empty())
        setenv("PULSE_SINK", sink.name.c_str(), 1);
    if (!source.name.empty())
        setenv("PULSE_SOURCE", source.name.c_str(), 1);
    return true;
}

// ALSA names its devices itself ("default", "hw:1,0", "plughw:1,0"): each one the command uses
// is opened once, as the module will open it, so that a wrong name fails here, as an unknown
// sink does, rather than after the module has taken the sound.
bool RequireAlsaDevices(Console &console, const DeviceChoice &devices)
{
    for (const bool capture : {false, true}) {
        const std::optional<std::string> &given = capture ? devices.source : devices.sink;
        if (!given)
            continue;
        const char *variable = AlsaVariable(capture);
        NamedDevice named = Named(given, variable);
        if (named.name.empty())
            named.name = "default";
        const char *kind = capture ? "capture" : "playback";
        std::string error;
        if (!AlsaQuery::Opens(named.name, capture, error)) {
            const std::string list = "`zraudio devices` lists them";
            if (named.fromEnvironment)
                console.Fail(std::string(variable) + "=" + named.name + " names no ALSA " + kind + " device that opens (" +
                             error + "): " + list + " (or unset " + variable + " for the default)");
            else
                console.Fail("ALSA's " + std::string(kind) + " device \"" + named.name + "\" does not open (" + error +
                             "): " + list);
            return false;
        }
        setenv(variable, named.name.c_str(), 1);
    }
    return true;
}

} // namespace

bool RequireDevices(Console &console, const DeviceChoice &devices)
{
    switch (ChosenBackend()) {
    case DeviceBackend::Simulated:
        return true;
    case DeviceBackend::Alsa:
        return RequireAlsaDevices(console, devices);
    case DeviceBackend::SoundServer:
        break;
    }
    return RequireServerDevices(console, devices);
}

int main(int argc, char **argv)
{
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
        const CommandHelp &help = *FindCommand(command.name);
        bool json = AsksForJson(argc, argv);
        try {
            Args args(argc - 1, argv + 1, AllOptions(help));
            if (args.Has("--help")) {
                fputs(CommandHelpText(help).c_str(), stdout);
                return 0;
            }
            if (args.Has("--version")) {
                PrintVersion();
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
            Console::UsageFailure(error.What(), json);
            fprintf(stderr, "%s   (zraudio %s --help for more)\n", UsageLine(help).c_str(), command.name);
            return 2;
        }
    }
    Console::Error(std::string("unknown command \"") + argv[1] + "\"");
    PrintUsage(stderr);
    return 2;
}
