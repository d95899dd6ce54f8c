#include "RealTimeFeeder.h"

#include <string.h>

#include <chrono>
#include <thread>

#include "Interrupt.h"

FeedResult FeedInRealTime(IZRAudioPlay &play, void *source, const AudioCodec &codec, const std::vector<uint8_t> &payload,
                          int leadPackets, const std::function<void(size_t, size_t)> &beforePacket)
{
    // Each packet holds 480 samples whatever the codec: 60 ms.
    constexpr std::chrono::milliseconds kPacketPeriod(60);
    FeedResult result;
    size_t total = (payload.size() + codec.packetBytes - 1) / codec.packetBytes;
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < total; ++i) {
        if (static_cast<long>(i) >= leadPackets)
            std::this_thread::sleep_until(start + kPacketPeriod * (static_cast<long>(i) - leadPackets));
        if (Interrupted()) {
            result.interrupted = true;
            break;
        }
        size_t offset = i * codec.packetBytes;
        uint32_t length = static_cast<uint32_t>(std::min<size_t>(codec.packetBytes, payload.size() - offset));
        CPacket *packet = CPacket::Acquire(length, 0);
        if (!packet) {
            ++result.refused;
            continue;
        }
        packet->FrameInit();
        packet->nPacketSize = length;
        packet->FrameSetType(FRAME_TYPE_AUDIO);
        packet->FrameSetCodec(static_cast<uint8_t>(codec.id));
        packet->FrameSetFreq(8000);
        packet->FrameSetChannum(1);
        packet->FrameSetTime(nullptr);
        packet->FrameSetLength(length);
        memcpy(packet->FrameGetData(), payload.data() + offset, length);
        if (beforePacket)
            beforePacket(i, total);
        if (play.InputData(source, packet) != 0)
            ++result.refused;
        packet->Release();
        ++result.packets;
    }
    return result;
}
