// The comparison the tests through a resampling server rely on: resampling and a fractional
// delay must not look like a fault, and a lost or repeated piece must.
#include <gtest/gtest.h>

#include <math.h>
#include <soxr.h>

#include <random>

#include "testkit/SoundMatch.h"

namespace {

using zrtest::MatchSound;

// 4 s of noise shaped like speech: band-limited to 300-3400 Hz by a resampler's filter, in
// syllables of 150 ms with short pauses between.
std::vector<int16_t> Babble()
{
    std::mt19937 random(19);
    std::normal_distribution<double> noise(0, 6000);
    std::vector<double> raw(32000);
    for (size_t i = 0; i < raw.size(); ++i) {
        const bool bPause = (i / 1200) % 4 == 3;
        raw[i] = bPause ? 0 : noise(random) * (0.3 + 0.7 * fabs(sin(M_PI * static_cast<double>(i % 1200) / 1200)));
    }
    // Smooth to speech's band with a two-pole low pass at about 3 kHz and a one-pole high pass.
    std::vector<int16_t> out(raw.size());
    double low1 = 0, low2 = 0, high = 0, last = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        low1 += 0.8 * (raw[i] - low1);
        low2 += 0.8 * (low1 - low2);
        high = 0.95 * (high + low2 - last);
        last = low2;
        out[i] = static_cast<int16_t>(std::clamp(lrint(high), -32768L, 32767L));
    }
    return out;
}

std::vector<int16_t> Resample(const std::vector<int16_t> &in, double from, double to)
{
    std::vector<int16_t> out(static_cast<size_t>(static_cast<double>(in.size()) * to / from) + 64);
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error =
        soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, &io, &quality, nullptr);
    EXPECT_EQ(error, nullptr);
    out.resize(done);
    return out;
}

// What PipeWire does to our sound: up to its graph's rate and back, with silence around.
std::vector<int16_t> ThroughA48kGraph(const std::vector<int16_t> &played, size_t nLead)
{
    std::vector<int16_t> padded(nLead, 0);
    padded.insert(padded.end(), played.begin(), played.end());
    padded.insert(padded.end(), 4000, 0);
    return Resample(Resample(padded, 8000, 48000), 48000, 8000);
}

TEST(SoundMatch, SoundResampledThroughA48kGraphIsFoundWholeAtItsDelay)
{
    const std::vector<int16_t> played = Babble();
    const zrtest::SoundMatch match = MatchSound(ThroughA48kGraph(played, 1234), played);
    EXPECT_TRUE(zrtest::HeardWhole(match, 0.95)) << match.Describe();
    EXPECT_NEAR(match.delay, 1234, 2) << match.Describe();
    EXPECT_GT(match.windows, 150u);
}

TEST(SoundMatch, ASweepWhichIsAlikeToItselfAPeriodAwayKeepsOneDelay)
{
    // As the capture tests play: 300 Hz to 3 kHz in 1.5 s.
    std::vector<int16_t> sweep(12000);
    double phase = 1.0;
    for (size_t i = 0; i < sweep.size(); ++i) {
        phase += 2.0 * M_PI * (300.0 + 2700.0 * static_cast<double>(i) / 12000.0) / 8000.0;
        sweep[i] = static_cast<int16_t>(lrint(14000.0 * sin(phase)));
    }
    const zrtest::SoundMatch match = MatchSound(ThroughA48kGraph(sweep, 300), sweep);
    EXPECT_TRUE(zrtest::HeardWhole(match, 0.95)) << match.Describe();
    // Where it is high and the delay has a fraction, a whole sample off is far from alike:
    // through 48 kHz, 2, 3 and 4 samples of the graph (a third, half and two thirds of ours) late.
    for (size_t nGraph : {2u, 3u, 4u}) {
        std::vector<int16_t> high = Resample(sweep, 8000, 48000);
        high.insert(high.begin(), nGraph + 6 * 300, 0);
        high.insert(high.end(), 24000, 0);
        const zrtest::SoundMatch late = MatchSound(Resample(high, 48000, 8000), sweep);
        EXPECT_TRUE(zrtest::HeardWhole(late, 0.95)) << nGraph << " graph samples late: " << late.Describe();
        EXPECT_NEAR(late.delay - 300, static_cast<double>(nGraph) / 6, 0.1) << late.Describe();
    }
}

TEST(SoundMatch, AHissThatTheResamplerTakesAwayIsAPoorWindowButNoLagJump)
{
    // 20 ms at 3950 Hz, above the resampler's pass band, as a fricative's top is; one in the
    // middle, one at the very start, before any window has lined up.
    std::vector<int16_t> played = Babble();
    for (size_t i = 0; i < 160; ++i)
        played[i] = played[8000 + i] = static_cast<int16_t>(lrint(9000 * sin(2 * M_PI * 3950 * static_cast<double>(i) / 8000)));
    const zrtest::SoundMatch match = MatchSound(ThroughA48kGraph(played, 400), played);
    EXPECT_LT(match.minCorrelation, 0.5) << match.Describe();
    EXPECT_EQ(match.lagJumps, 0) << match.Describe();
    EXPECT_NEAR(match.delay, 400, 1) << match.Describe();
    EXPECT_FALSE(zrtest::HeardWhole(match)) << "a window that did not come back is not heard whole";
}

TEST(SoundMatch, AFractionalDelayIsMeasuredAndIsNoFault)
{
    const std::vector<int16_t> played = Babble();
    // Half a sample later: through 48 kHz, three samples of the graph dropped at the start.
    std::vector<int16_t> high = Resample(played, 8000, 48000);
    high.insert(high.begin(), 3 + 6 * 500, 0);
    high.insert(high.end(), 24000, 0);
    const zrtest::SoundMatch match = MatchSound(Resample(high, 48000, 8000), played);
    EXPECT_TRUE(zrtest::HeardWhole(match, 0.95)) << match.Describe();
    EXPECT_NEAR(match.delay - 500, 0.5, 0.15) << match.Describe();
}

TEST(SoundMatch, ALostOrRepeatedPieceIsALagJumpOfItsLength)
{
    const std::vector<int16_t> played = Babble();
    const std::vector<int16_t> heard = ThroughA48kGraph(played, 800);
    struct Case {
        const char *name;
        long nMoved; // samples after 1.2 s of the sound: lost when positive, repeated when negative
    };
    for (const Case &c : {Case{"lost 43", 43}, Case{"lost 5", 5}, Case{"repeated 80", -80}, Case{"lost 1", 1}}) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> faulty(heard.begin(), heard.begin() + 800 + 9600);
        faulty.insert(faulty.end(), heard.begin() + 800 + 9600 + c.nMoved, heard.end());
        const zrtest::SoundMatch match = MatchSound(faulty, played);
        EXPECT_FALSE(zrtest::HeardWhole(match)) << match.Describe();
        EXPECT_EQ(match.lagJumps, 1) << match.Describe();
        EXPECT_NEAR(match.largestJump, static_cast<double>(labs(c.nMoved)), 0.3) << match.Describe();
    }
}

TEST(SoundMatch, SoundThatIsNotThereIsNotFound)
{
    const std::vector<int16_t> played = Babble();
    std::vector<int16_t> other(played.rbegin(), played.rend());
    other.insert(other.end(), 8000, 0);
    const zrtest::SoundMatch match = MatchSound(other, played);
    EXPECT_FALSE(zrtest::HeardWhole(match)) << match.Describe();
    EXPECT_LT(match.medianCorrelation, 0.5) << match.Describe();
    // Shorter than what was played: it cannot be there whole.
    EXPECT_LT(MatchSound(std::vector<int16_t>(100, 1), played).delay, 0);
}

TEST(SoundMatch, TheRampOfTheDeviceTestsIsFollowedThroughResamplingRingingAndAll)
{
    std::vector<int16_t> ramp(12000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int16_t>(7000 + i); // mid-ramp, as after a reconnect: a step from silence
    const std::vector<int16_t> heard = ThroughA48kGraph(ramp, 500);
    const size_t n = zrtest::LongestRamp(heard);
    EXPECT_GT(n, 11800u);
    EXPECT_LE(n, 12000u + 20);
    std::vector<int16_t> cut(heard);
    cut.erase(cut.begin() + 6000, cut.begin() + 6040);
    EXPECT_LT(zrtest::LongestRamp(cut), 7000u);
}

} // namespace
