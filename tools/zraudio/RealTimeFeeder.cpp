#include "RealTimeFeeder.h"

#include <string.h>

#include <chrono>
#include <thread>

#include "Interrupt.h"
#include "ModuleFormat.h"

namespace {

// Each packet holds 480 samples whatever the codec: 60 ms.
constexpr std::chrono::milliseconds kPacketPeriod(kLivePacketMs);
// The device's opening and the server's buffering (some tens of milliseconds each), with room
// for a loaded machine.
constexpr std::chrono::milliseconds kOpeningAndServer(250);

// A byte that decodes to silence: 0 encoded for G.711, the zero sample's low byte for PCM, and
// for G.726 the code word of a zero difference, on which the decoder settles to silence.
uint8_t SilenceByte(uint16_t codecId)
{
    const int16_t zero = 0;
    uint8_t byte = 0;
    if (codecId == CODEC_PCMA)
        EncodeAudioPCMA(&zero, 1, &byte);
    else if (codecId == CODEC_PCMU)
        EncodeAudioPCMU(&zero, 1, &byte);
    return byte;
}

} // namespace

FeedResult FeedInRealTime(IZRAudioPlay &play, void *source, const AudioCodec &codec, const PayloadSupplier &next,
                          int leadPackets, const std::function<void(size_t, const std::vector<uint8_t> &)> &beforePacket)
{
    FeedResult result;
    std::vector<uint8_t> payload;
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0;; ++i) {
        // The packet is made before its time comes, so that reading and decoding never delay it.
        if (!next(payload) || payload.empty())
            break;
        if (static_cast<long>(i) >= leadPackets)
            std::this_thread::sleep_until(start + kPacketPeriod * (static_cast<long>(i) - leadPackets));
        if (Interrupted()) {
            result.interrupted = true;
            break;
        }
        uint32_t length = codec.packetBytes;
        uint32_t filled = static_cast<uint32_t>(std::min<size_t>(length, payload.size()));
        CPacket *packet = CPacket::Acquire(length, 0);
        if (!packet) {
            ++result.refused;
            continue;
        }
        packet->FrameInit();
        packet->nPacketSize = length;
        packet->FrameSetType(FRAME_TYPE_AUDIO);
        packet->FrameSetCodec(static_cast<uint8_t>(codec.id));
        packet->FrameSetFreq(kModuleRate);
        packet->FrameSetChannum(1);
        packet->FrameSetTime(nullptr);
        packet->FrameSetLength(length);
        memcpy(packet->FrameGetData(), payload.data(), filled);
        memset(packet->FrameGetData() + filled, SilenceByte(codec.id), length - filled);
        if (beforePacket)
            beforePacket(i, payload);
        if (play.InputData(source, packet) != 0)
            ++result.refused;
        result.lastHandedIn = std::chrono::steady_clock::now();
        packet->Release();
        ++result.packets;
    }
    return result;
}

FeedResult FeedInRealTime(IZRAudioPlay &play, void *source, const AudioCodec &codec, const std::vector<uint8_t> &payload,
                          int leadPackets, const std::function<void(size_t, size_t)> &beforePacket)
{
    const size_t total = (payload.size() + codec.packetBytes - 1) / codec.packetBytes;
    size_t offset = 0;
    PayloadSupplier next = [&](std::vector<uint8_t> &out) {
        size_t length = std::min<size_t>(codec.packetBytes, payload.size() - offset);
        out.assign(payload.begin() + static_cast<long>(offset), payload.begin() + static_cast<long>(offset + length));
        offset += length;
        return length > 0;
    };
    return FeedInRealTime(play, source, codec, next, leadPackets, [&](size_t i, const std::vector<uint8_t> &) {
        if (beforePacket)
            beforePacket(i, total);
    });
}

void WaitUntilPlayed(const FeedResult &fed, int leadPackets)
{
    if (fed.packets == 0)
        return;
    const auto heard = fed.lastHandedIn + kPacketPeriod * (leadPackets + 1) + kOpeningAndServer;
    while (!Interrupted() && std::chrono::steady_clock::now() < heard)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
