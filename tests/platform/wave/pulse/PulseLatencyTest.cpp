// The playback streams' latency rule, on a clock of the test's own: down every ten seconds
// until the first underflow, up one step on each underflow, and down again only after
// long clean runs that grow whenever a lowered level fails again.
#include <gtest/gtest.h>

#include "pulse/PulseLatency.h"

using zrwave::CPulseLatency;

namespace {

constexpr pa_usec_t kSecond = PA_USEC_PER_SEC;

unsigned LevelMs(size_t nLevel) { return CPulseLatency::kLevelsMs[nLevel]; }

} // namespace

TEST(PulseLatency, StartsAtHalfTheCeilingAndStepsDownWhileCleanUntilTheFloor)
{
    CPulseLatency latency;
    latency.Restart(0);
    EXPECT_EQ(latency.TargetMs(), 15u);
    EXPECT_FALSE(latency.OnClean(CPulseLatency::kProbeRunUs - 1));
    pa_usec_t t = 0;
    for (size_t nLevel = CPulseLatency::kStartLevel; nLevel > 0; --nLevel) {
        t += CPulseLatency::kProbeRunUs;
        ASSERT_TRUE(latency.OnClean(t));
        EXPECT_EQ(latency.TargetMs(), LevelMs(nLevel - 1));
    }
    EXPECT_FALSE(latency.OnClean(t + 1000 * kSecond));
    EXPECT_EQ(latency.TargetMs(), LevelMs(0));
    EXPECT_GE(latency.RequestMs(), 2u);
}

TEST(PulseLatency, EachUnderflowRaisesOneStepUpToTheCeiling)
{
    CPulseLatency latency;
    latency.Restart(0);
    for (size_t nLevel = CPulseLatency::kStartLevel + 1; nLevel < CPulseLatency::kLevels; ++nLevel) {
        ASSERT_TRUE(latency.OnUnderflow(nLevel * kSecond));
        EXPECT_EQ(latency.TargetMs(), LevelMs(nLevel));
    }
    EXPECT_FALSE(latency.OnUnderflow(100 * kSecond));
    EXPECT_EQ(latency.TargetMs(), 30u);
    EXPECT_EQ(latency.RequestMs(), 10u);
}

TEST(PulseLatency, AfterAnUnderflowItComesDownOnlyAfterLongerAndLongerCleanRuns)
{
    CPulseLatency latency;
    latency.Restart(0);
    ASSERT_TRUE(latency.OnUnderflow(0)); // 15 -> 20
    // No more probing: the probing run clean is not enough now.
    EXPECT_FALSE(latency.OnClean(CPulseLatency::kProbeRunUs));
    pa_usec_t t = CPulseLatency::kCleanRunUs;
    ASSERT_TRUE(latency.OnClean(t)); // 20 -> 15
    EXPECT_EQ(latency.TargetMs(), 15u);
    // The lowered level fails at once: up again, and the next try waits twice as long.
    ASSERT_TRUE(latency.OnUnderflow(t + kSecond));
    t += kSecond;
    EXPECT_FALSE(latency.OnClean(t + CPulseLatency::kCleanRunUs));
    ASSERT_TRUE(latency.OnClean(t + 2 * CPulseLatency::kCleanRunUs));
    t += 2 * CPulseLatency::kCleanRunUs;
    // Failing once more doubles it again; the patience stops growing at its bound.
    for (unsigned nPatience = 4; nPatience <= 2 * CPulseLatency::kMaxPatience; nPatience *= 2) {
        ASSERT_TRUE(latency.OnUnderflow(t));
        const unsigned nExpected = std::min(nPatience, CPulseLatency::kMaxPatience);
        EXPECT_FALSE(latency.OnClean(t + (nExpected - 1) * CPulseLatency::kCleanRunUs));
        ASSERT_TRUE(latency.OnClean(t + nExpected * CPulseLatency::kCleanRunUs));
        t += nExpected * CPulseLatency::kCleanRunUs;
    }
}
