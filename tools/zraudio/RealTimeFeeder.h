// Hands a payload to the playback object packet by packet at the pace of real time, as a
// network source would.
#pragma once

#include <stdint.h>

#include <chrono>
#include <functional>
#include <vector>

#include "AudioCodec.h"
#include "ZRAudio/IZRAudio.h"

struct FeedResult {
    size_t packets = 0;
    size_t refused = 0; // InputData answered with an error, or no packet could be had
    bool interrupted = false;
    std::chrono::steady_clock::time_point lastHandedIn{}; // when the last packet went in
};

// Gives the next packet's payload (codec.packetBytes, fewer only for the last); false when
// there is no more.
using PayloadSupplier = std::function<bool(std::vector<uint8_t> &payload)>;

// Feeds the packets `next` gives as `source`, one per 60 ms on a monotonic schedule, after a
// lead of `leadPackets` sent at once so that the device never starts empty. A short last
// packet is filled up with silence: the service plays whole packets only, and keeps a part of
// one for the next. `beforePacket(index, payload)` runs just before packet `index` (from 0)
// is handed in. Ctrl-C ends the feed early.
FeedResult FeedInRealTime(IZRAudioPlay &play, void *source, const AudioCodec &codec, const PayloadSupplier &next,
                          int leadPackets, const std::function<void(size_t, const std::vector<uint8_t> &)> &beforePacket);

// The same over a payload held whole; `beforePacket(index, total)`.
FeedResult FeedInRealTime(IZRAudioPlay &play, void *source, const AudioCodec &codec, const std::vector<uint8_t> &payload,
                          int leadPackets, const std::function<void(size_t, size_t)> &beforePacket);

// Returns once what a feed of `leadPackets` handed in has been heard, or on Ctrl-C. Stopping
// the source earlier cuts off the sound's end: the service drops what its device still holds.
// It cannot say what it has played, but after the last packet there is at most the lead and
// that packet left to play, behind the device's opening and the server's buffering.
void WaitUntilPlayed(const FeedResult &fed, int leadPackets);
