// An output device through a server that stops taking sound for a while and then takes it
// again: what waited meanwhile is dropped in one cut, as the statistics count it, and what
// follows plays in order; while the server takes sound as it plays, nothing is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "PulseTestSupport.h"
#include "pulse/PulseLatency.h"
#include "pulse/PulseOutputDevice.h"

using namespace pulsetest;

namespace {

class PulseStall : public CServerTest {
protected:
    PulseStall() : CServerTest("zr_stall") {}
    void TearDown() override
    {
        m_server.Resume();
        if (HasFailure())
            std::cerr << "server log:\n" << m_server.Log();
    }
};

// SIGSTOP for a second: the server takes nothing, as a suspended sink or a stalled machine.
TEST_F(PulseStall, WhatWaitedIsDroppedInOneCutCountedAndWhatFollowsPlaysInOrder)
{
    CRampPlayer player;
    CRecording recording(200);
    ASSERT_TRUE(OpenRampLoop(player, recording));
    auto *pDevice = dynamic_cast<zrwave::CPulseOutputDevice *>(player.m_pDevice.get());
    ASSERT_NE(pDevice, nullptr);
    ASSERT_TRUE(PlayUntil(player, [&] { return HeardRamp(m_server, recording.Samples(), kRate / 2); }));
    EXPECT_EQ(pDevice->Stalls(), 0u);
    EXPECT_EQ(pDevice->DroppedBytes(), 0u);

    // Three buffers wait, as the player keeps them: 180 ms, far more than the target. The
    // player hands in the next at once whenever one comes back, as the module's playback does
    // from its backlog, so up to as much as the stall lasted is dropped.
    const std::chrono::milliseconds stallMs = StallServer(m_server, std::chrono::seconds(1));
    ASSERT_TRUE(PlayUntilHeardMore(player, recording, kRate / 2));

    EXPECT_EQ(pDevice->Stalls(), 1u);
    const unsigned long nDropped = pDevice->DroppedBytes();
    // The three buffers, less what the server held of them when it stopped (at most the
    // highest target), and at most what piled up: 16 bytes a millisecond of the stall as the
    // device saw it, which begins up to a buffer before the server stopped.
    constexpr unsigned long kMostHeldBytes = 16 * zrwave::CPulseLatency::kLevelsMs[zrwave::CPulseLatency::kLevels - 1];
    EXPECT_GE(nDropped, 3 * kBufferBytes - kMostHeldBytes);
    EXPECT_LE(nDropped, 16 * static_cast<unsigned long>(stallMs.count() + 60));
    EXPECT_EQ(player.m_events.Lost(), 0);
    if (!m_server.BitExact())
        return; // PipeWire resamples: which samples went cannot be told from its own work
    // One cut, where the samples skipped are the ones the device dropped, and at most what the
    // server held when it stopped besides (a server that resumes may drop that itself).
    EXPECT_TRUE(CutOnce(recording.Samples(), nDropped, nDropped + kMostHeldBytes));
}

} // namespace
