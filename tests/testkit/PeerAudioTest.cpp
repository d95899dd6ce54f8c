// The piecewise match of the peer tests: silence that a server running dry inserts is looked
// past, while sound lost or repeated still lowers the correlation below what the tests accept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/PeerAudio.h"

namespace zrtest {
namespace {

// Three seconds of loud noise: no stretch of it looks like another.
std::vector<int16_t> Noise()
{
    std::vector<int16_t> samples(24000);
    uint32_t x = 1;
    for (int16_t &s : samples) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<int16_t>(static_cast<int32_t>(x >> 16) - 32768) / 2;
    }
    return samples;
}

struct EditCase {
    const char *name;
    size_t nAt;       // where in the reference the recording departs from it
    long nSilence;    // silence inserted there (samples)
    long nDropped;    // samples of the reference left out there
    long nRepeated;   // samples before that point played again there
    bool bAccepted;   // correlation at least 0.999
    int nGaps;        // when accepted
    bool bExact;      // sample for sample but for the silence
};

class PiecewiseMatchTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(PiecewiseMatchTable, LooksPastSilenceButNotPastLostOrRepeatedSound)
{
    const EditCase &c = GetParam();
    const std::vector<int16_t> reference = Noise();
    std::vector<int16_t> recorded(800, 0); // the stream starts a little into the recording
    recorded.insert(recorded.end(), reference.begin(), reference.begin() + static_cast<long>(c.nAt));
    recorded.insert(recorded.end(), static_cast<size_t>(c.nSilence), 0);
    recorded.insert(recorded.end(), reference.begin() + static_cast<long>(c.nAt) - c.nRepeated,
                    reference.begin() + static_cast<long>(c.nAt));
    recorded.insert(recorded.end(), reference.begin() + static_cast<long>(c.nAt) + c.nDropped, reference.end());
    recorded.insert(recorded.end(), 800, 0);

    const PiecewiseMatch match = MatchPiecewise(recorded, reference);
    EXPECT_EQ(match.correlation >= 0.999, c.bAccepted) << "correlation " << match.correlation;
    if (c.bAccepted) {
        EXPECT_EQ(match.gaps, c.nGaps);
    }
    EXPECT_EQ(match.exact, c.bExact);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, PiecewiseMatchTable,
    ::testing::Values(EditCase{"Unchanged", 12000, 0, 0, 0, true, 0, true},
                      EditCase{"SilenceBetweenPieces", 9600, 240, 0, 0, true, 1, true},
                      EditCase{"SilenceInsideAPiece", 10000, 90, 0, 0, true, 1, true},
                      EditCase{"ALongerRunDry", 5000, 400, 0, 0, true, 1, true},
                      // A piece alike enough where it follows on, all but its last or first few
                      // samples, which the silence moved.
                      EditCase{"SilenceJustBeforeAPiecesEnd", 9597, 240, 0, 0, true, 1, true},
                      EditCase{"SilenceJustAfterAPiecesStart", 9603, 240, 0, 0, true, 1, true},
                      // Too few to show in the correlation, not too few to count.
                      EditCase{"AFewSamplesLostBesideSilence", 9600, 240, 3, 0, true, 1, false},
                      EditCase{"APacketLost", 9600, 0, 480, 0, false, 0, false},
                      EditCase{"APacketLostInsideSilence", 9600, 240, 480, 0, false, 1, false},
                      EditCase{"APacketRepeated", 9600, 0, 0, 480, false, 0, false}),
    [](const ::testing::TestParamInfo<EditCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace zrtest
