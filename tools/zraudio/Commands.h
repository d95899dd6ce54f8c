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

// The devices a command uses: the sink or source name as `zraudio devices` shows it; empty
// for the one PULSE_SINK or PULSE_SOURCE names, or else the server's default; none for a
// direction the command does not use.
struct DeviceChoice {
    std::optional<std::string> sink;
    std::optional<std::string> source;
};
// True when ZRAUDIO_WAVE_BACKEND asks for the simulated devices, which have no names.
bool SimulatedDevices();
// False, with a message that says what to do, when no sound server answers (the playback
// service would then take every packet and play nothing) or a named device is not there,
// whether -d names it or PULSE_SINK / PULSE_SOURCE does. Points the module at the devices -d
// names through those variables, which the module reads when it opens its devices. Always
// true for the simulated devices (ZRAUDIO_WAVE_BACKEND=virtual), which have no names, and
// for ALSA's (=alsa), whose names go to ZRAUDIO_ALSA_PLAYBACK / ZRAUDIO_ALSA_CAPTURE.
bool RequireSoundServer(Console &console, const DeviceChoice &devices);
