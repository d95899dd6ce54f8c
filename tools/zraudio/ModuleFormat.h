// The module's sound as its interface fixes it, named once for the whole tool: 8000 samples a
// second of 16-bit mono, live packets (capture and playback) of 480 samples, 60 ms, and file
// players' packets of 40 ms of MP3.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr int kModuleRate = 8000;
constexpr size_t kLivePacketSamples = 480;
constexpr int kLivePacketMs = 60;
constexpr double kLivePacketSeconds = kLivePacketMs / 1000.0;
constexpr int kFilePacketMs = 40;
constexpr double kFilePacketSeconds = kFilePacketMs / 1000.0;

// Seconds of `samples` at the module's rate.
constexpr double SecondsOfSamples(uint64_t samples) { return static_cast<double>(samples) / kModuleRate; }
