// Hands a payload to the playback object packet by packet at the pace of real time, as a
// network source would.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "AudioCodec.h"
#include "IZRAudio.h"

struct FeedResult {
    size_t packets = 0;
    size_t refused = 0; // InputData answered with an error, or no packet could be had
    bool interrupted = false;
};

// Cuts `payload` into packets of codec.packetBytes (the last one shorter) and feeds them as
// `source`, one per 60 ms on a monotonic schedule, after a lead of `leadPackets` sent at once so
// that the device never starts empty. `beforePacket(index, total)` runs just before packet
// `index` (from 0) is handed in. Ctrl-C ends the feed early.
FeedResult FeedInRealTime(IZRAudioPlay &play, void *source, const AudioCodec &codec, const std::vector<uint8_t> &payload,
                          int leadPackets, const std::function<void(size_t, size_t)> &beforePacket);
