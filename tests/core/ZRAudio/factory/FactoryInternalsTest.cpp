// The factory and the singleton rule seen from inside the module.
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZRAudio/IZRAudio.h"
#include "ZRAudioRegistry.h"
#include "platform/ZRVirtualWave.h"
#include "win/AudioCap.h"
#include "win/AudioMp3.h"
#include "win/AudioPlay.h"

namespace {

class FactoryInternalsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZRWaveSetBackend("virtual"); }
    void TearDown() override
    {
        EXPECT_EQ(g_pAudioCap, nullptr) << "a test left the capture singleton alive";
        EXPECT_EQ(g_pAudioPlay, nullptr) << "a test left the playback singleton alive";
    }
};

TEST_F(FactoryInternalsTest, NewCaptureObjectHasItsStartValuesAndARunningThread)
{
    auto *capture = static_cast<IAudioCap *>(ZRAudioGetInterface("IZRAudioCapture"));
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(static_cast<IAudioCap *>(g_pAudioCap), capture);
    EXPECT_EQ(capture->m_nRefCount, 1);
    EXPECT_EQ(capture->m_nDeviceId, 0);
    EXPECT_EQ(capture->m_wCodec, CODEC_PCMA);
    EXPECT_EQ(capture->m_bEnable, 1);
    EXPECT_NE(capture->IsRunning(), 0);
    EXPECT_EQ(capture->Release(), 0);
}

TEST_F(FactoryInternalsTest, NewPlaybackObjectAndFilePlayerHaveNoThreadYet)
{
    auto *play = static_cast<IAudioPlay *>(ZRAudioGetInterface("IZRAudioPlay"));
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(g_pAudioPlay, play);
    EXPECT_EQ(play->m_nDeviceId, -1);
    EXPECT_EQ(play->m_wVolume, 50);
    EXPECT_EQ(play->m_wCodec, 0);
    EXPECT_EQ(play->m_pCurSource, nullptr);
    EXPECT_EQ(play->IsRunning(), 0);

    auto *player = static_cast<AudioMp3 *>(ZRAudioGetInterface("IZRAudioWavPlay"));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->IsRunning(), 0);
    EXPECT_EQ(player->m_strFilePath.GetLength(), 0u);
    EXPECT_EQ(player->m_bPlaying, 0);
    delete player;

    EXPECT_EQ(play->Release(), 0);
}

TEST_F(FactoryInternalsTest, ReleaseOfAnObjectNoLongerRegisteredDestroysNothing)
{
    // Two references given back past zero: the second Release finds the object gone from the
    // registry. Simulated with a detached object so that nothing is freed twice.
    auto *play = static_cast<IAudioPlay *>(ZRAudioGetInterface("IZRAudioPlay"));
    ASSERT_NE(play, nullptr);
    {
        CZRGuard guard(g_mutexAudioPlay);
        g_pAudioPlay = nullptr;
    }
    EXPECT_EQ(play->Release(), ERR_FAIL);
    {
        CZRGuard guard(g_mutexAudioPlay);
        g_pAudioPlay = play;
    }
    play->AddRef();
    EXPECT_EQ(play->Release(), 0);

    auto *capture = static_cast<IAudioCap *>(ZRAudioGetInterface("IZRAudioCapture"));
    ASSERT_NE(capture, nullptr);
    {
        CZRGuard guard(g_mutexAudioCap);
        g_pAudioCap = nullptr;
    }
    EXPECT_EQ(capture->Release(), 0);
    {
        CZRGuard guard(g_mutexAudioCap);
        g_pAudioCap = capture;
    }
    capture->AddRef();
    EXPECT_EQ(capture->Release(), 0);
}

// Many threads ask for the singletons and give them back at once. A handed-out object must never
// be destroyed under its holder (ASan reports a use after free), and when every reference is
// back, nothing is registered and nothing leaks.
TEST_F(FactoryInternalsTest, ConcurrentRequestsAndReleasesNeverDestroyAHandedOutObject)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 150;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            std::mt19937 rng(static_cast<unsigned>(t));
            for (int i = 0; i < kRounds; ++i) {
                const char *name = rng() % 2 ? "IZRAudioCapture" : "IZRAudioPlay";
                IZRInterface *object = ZRAudioGetInterface(name);
                if (!object || strcmp(object->GetInterfaceName(), name) != 0) {
                    ++mismatches;
                    continue;
                }
                if (rng() % 3 == 0) {
                    object->AddRef();
                    std::this_thread::yield();
                    object->Release();
                }
                object->Release();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}

} // namespace
