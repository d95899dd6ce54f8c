// The fixture of the playback tests through a real sound server: a private server of the
// test's own, the sound-server backend and a playback object at the server's 100 %, so that
// samples pass unchanged; the server's log when a test fails.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "PlaybackTestSupport.h"
#include "platform/ZRVirtualWave.h"
#include "testkit/MonitorRecorder.h"
#include "testkit/PulseServer.h"
#include "testkit/SoundMatch.h"
#include "win/AudioPlay.h"

namespace playback_test {

class PlaybackOnAServer : public ::testing::Test {
protected:
    explicit PlaybackOnAServer(std::string sinkName = "zr_test") : m_server(std::move(sinkName)) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        ASSERT_EQ(ZRWaveSetBackend(zrtest::ServerWaveBackend()), 0);
        m_play = std::make_unique<IAudioPlay>();
        ASSERT_EQ(m_play->SetVolume(100), 0); // the server's 100 %: samples pass unchanged
    }

    void TearDown() override
    {
        m_server.Resume(); // a test that paused it and failed
        m_play.reset();
        ZRWaveWaitCallbacks();
        ZRWaveSetBackend(nullptr);
        if (HasFailure())
            std::cerr << "server log:\n" << m_server.Log();
    }

    std::string RecordingPath(const char *name) const { return m_server.Dir() + "/" + name + ".raw"; }

    // `expected` came back whole: sample for sample where the server allows; through a server
    // that resamples, alike window by window with nothing lost or repeated. The payloads are
    // white noise, whose top band the resampler takes away (a window comes to 0.7 at worst):
    // hence the lower bar; the delay must still never move.
    bool CameBack(const std::vector<int16_t> &recorded, const std::vector<int16_t> &expected) const
    {
        return m_server.BitExact() ? zrtest::FindRun(recorded, expected) >= 0
                                   : zrtest::HeardWhole(zrtest::MatchSound(recorded, expected), 0.5);
    }

    zrtest::PulseServer m_server;
    std::unique_ptr<IAudioPlay> m_play;
};

} // namespace playback_test
