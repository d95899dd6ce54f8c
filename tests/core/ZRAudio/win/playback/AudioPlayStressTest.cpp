// Host threads that race each other through Start, Stop, Switch and InputData with random
// sources, while the clock of the virtual device runs and buffers come back: whatever the
// interleaving, the playback thread runs exactly while a source exists.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "PlaybackTestSupport.h"
#include "platform/ZRVirtualWave.h"
#include "win/AudioPlay.h"

using namespace playback_test;

namespace {

// Rounds of contention, each ending in a quiet moment where the rule is checked: enough
// interleavings to catch a stray start or stop, shorter where a sanitizer slows every step.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRounds = 6;
#else
constexpr int kRounds = 12;
#endif
constexpr auto kRoundLength = std::chrono::milliseconds(200);
constexpr int kHostThreads = 8;
constexpr uintptr_t kSources = 5; // few, so that threads often meet on the same source

void Contend(IAudioPlay &play, unsigned nRound)
{
    std::atomic<bool> bStop{false};
    std::vector<std::thread> hosts;
    for (unsigned t = 0; t < kHostThreads; ++t) {
        hosts.emplace_back([&, t] {
            std::mt19937 random(1000u * nRound + t);
            const uint16_t codecs[] = {CODEC_PCMA, CODEC_PCMU, CODEC_PCM, CODEC_G726};
            std::vector<PacketPtr> packets;
            for (uint16_t nCodec : codecs)
                packets.push_back(MakePacket(nCodec, Payload(480, nCodec)));
            while (!bStop.load(std::memory_order_relaxed)) {
                void *pSource = Source(random() % (kSources + 1)); // null now and then
                switch (random() % 5) {
                case 0:
                    play.Start(pSource, 0);
                    break;
                case 1:
                    play.Stop(pSource);
                    break;
                case 2:
                    play.Switch(pSource, static_cast<int32_t>(random() % 2));
                    break;
                default:
                    play.InputData(pSource, packets[random() % packets.size()].get());
                    break;
                }
            }
        });
    }
    // Buffers come back as the clock runs, so the done messages race with the feeds too.
    std::thread clock([&] {
        while (!bStop.load(std::memory_order_relaxed)) {
            ZRVirtualWaveAdvance(20);
            std::this_thread::yield();
        }
    });
    std::this_thread::sleep_for(kRoundLength);
    bStop = true;
    for (std::thread &host : hosts)
        host.join();
    clock.join();
}

TEST(PlaybackUnderContention, TheThreadRunsExactlyWhileASourceExists)
{
    ASSERT_EQ(ZRWaveSetBackend("virtual"), 0);
    ZRVirtualWaveReset();
    auto play = std::make_unique<IAudioPlay>();

    for (int nRound = 0; nRound < kRounds; ++nRound) {
        Contend(*play, static_cast<unsigned>(nRound));
        int nSources = SourceCount(*play);
        ASSERT_EQ(play->IsRunning() != 0, nSources > 0) << "round " << nRound << ": " << nSources << " sources";
        if (nSources > 0) // the last start may still be on its way to the opening
            ASSERT_TRUE(WaitUntil([] { return ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT) == 1; }));
        else
            ASSERT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT), 0);
    }

    // Every source removed one by one: the thread stops with the last and the device closes.
    for (uintptr_t i = 1; i <= kSources; ++i)
        play->Stop(Source(i));
    EXPECT_EQ(SourceCount(*play), 0);
    EXPECT_FALSE(play->IsRunning());
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT), 0);

    play.reset();
    ZRWaveWaitCallbacks();
    ZRVirtualWaveReset();
    ZRWaveSetBackend(nullptr);
}

// While the last source is being stopped the thread still runs and no source is current: a null
// source handed in then must not pass for that current "none".
TEST(PlaybackUnderContention, ANullSourceIsNeverAcceptedEvenWhileTheLastSourceStops)
{
    ASSERT_EQ(ZRWaveSetBackend("virtual"), 0);
    ZRVirtualWaveReset();
    auto play = std::make_unique<IAudioPlay>();
    const PacketPtr packet = MakePacket(CODEC_PCMA, Payload(480, 1));

    std::atomic<bool> bStop{false};
    std::atomic<int> nAccepted{0};
    std::atomic<uint64_t> nCalls{0};
    std::thread host([&] {
        while (!bStop.load(std::memory_order_relaxed)) {
            if (play->InputData(nullptr, packet.get()) == 0)
                nAccepted.fetch_add(1);
            nCalls.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int nRound = 0; nRound < 3000; ++nRound) {
        play->Start(Source(1), 0);
        play->Stop(Source(1));
    }
    bStop = true;
    host.join();
    EXPECT_EQ(nAccepted.load(), 0) << "of " << nCalls.load() << " calls";

    play.reset();
    ZRWaveWaitCallbacks();
    ZRVirtualWaveReset();
    ZRWaveSetBackend(nullptr);
}

} // namespace
