// The subcommands. Each returns the process exit code: 0 done, 1 failed (the message says what
// to do), 128 + the signal when interrupted (130 for Ctrl-C), and throws UsageError for bad
// usage (exit code 2).
#pragma once

#include <optional>
#include <string>

#include "Args.h"
#include "Console.h"
#include "Module.h"

// What each command of Help.h runs.
int RunCapture(Module &module, Console &console, const Args &args);
int RunPlay(Module &module, Console &console, const Args &args);
int RunStream(Module &module, Console &console, const Args &args);
int RunLoopback(Module &module, Console &console, const Args &args);
int RunDemo(Module &module, Console &console, const Args &args);
int RunDevices(Module &module, Console &console, const Args &args);

// Shared by the commands: the module loaded (on first use) or a message why not.
bool EnsureModule(Module &module, const Args &args, Console &console);

// The devices a command uses: the sink or source name as `zraudio devices` shows it (under ALSA
// a PCM's); empty for the one the environment names (PULSE_SINK or PULSE_SOURCE, under ALSA
// ZRAUDIO_ALSA_PLAYBACK or ZRAUDIO_ALSA_CAPTURE), or else the default; none for a direction
// the command does not use.
struct DeviceChoice {
    std::optional<std::string> sink;
    std::optional<std::string> source;
};
// False, with a message that says what to do, when the devices the module would open are not
// there: no sound server answers (the playback service would then take every packet and play
// nothing), or a named sink, source or ALSA PCM is not there, whether -d names it or the
// environment does. Points the module at the devices -d names through those variables, which
// it reads when it opens its devices. Always true for the simulated devices
// (ZRAUDIO_WAVE_BACKEND=virtual), which have no names.
bool RequireDevices(Console &console, const DeviceChoice &devices);
