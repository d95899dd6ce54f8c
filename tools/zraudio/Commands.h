// The subcommands. Each returns the process exit code: 0 done, 1 failed (the message says what
// to do), 130 interrupted, and throws UsageError for bad usage (exit code 2).
#pragma once

#include "Args.h"
#include "Console.h"
#include "Module.h"

struct Command {
    const char *name;
    const char *summary;
    const char *help;
    std::set<std::string> valued;
    std::set<std::string> flags;
    int (*run)(Module &module, Console &console, const Args &args);
};

int RunCapture(Module &module, Console &console, const Args &args);
int RunPlay(Module &module, Console &console, const Args &args);
int RunStream(Module &module, Console &console, const Args &args);
int RunLoopback(Module &module, Console &console, const Args &args);
int RunDemo(Module &module, Console &console, const Args &args);

// Shared by the commands: the module loaded (on first use) or a message why not.
bool EnsureModule(Module &module, const Args &args);
// False, with a message that says what to do, when the sound devices would have no server: the
// playback service would then take every packet and play nothing. Always true for the
// simulated devices (ZRAUDIO_WAVE_BACKEND=virtual) and when pactl is missing.
bool RequireSoundServer(Console &console);
