// The tone meter that the demo and the tool's tests through a sound server judge by: silence
// that a server running dry inserts is looked past, sound lost or changed is not.
#include <gtest/gtest.h>

#include <math.h>

#include "ToolFiles.h"

namespace zrtest {
namespace {

constexpr int kRate = 8000;

// One second of 1000 Hz between half a second of silence either side, as a recording holds it;
// `edit` changes the tone's samples before the silence is put around them.
std::vector<int16_t> Recording(void (*edit)(std::vector<int16_t> &))
{
    std::vector<int16_t> tone(kRate);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(lrint(8000 * sin(2 * M_PI * 1000 * static_cast<double>(i) / kRate + 0.3)));
    edit(tone);
    std::vector<int16_t> recording(kRate / 2, 0);
    recording.insert(recording.end(), tone.begin(), tone.end());
    recording.insert(recording.end(), kRate / 2, 0);
    return recording;
}

// `count` samples of silence inserted `at` samples into the tone, which goes on after it where
// it stopped.
void InsertSilence(std::vector<int16_t> &tone, size_t at, size_t count)
{
    tone.insert(tone.begin() + static_cast<long>(at), count, 0);
}

struct Case {
    const char *name;
    void (*edit)(std::vector<int16_t> &);
    double seconds;
    int gaps;
    bool bPure; // most of the power at the tone's frequency (0.9 or more)
};

TEST(ToolFilesTest, TheToneIsMeasuredPastSilencesInsertedButNotPastSoundLostOrChanged)
{
    const Case kCases[] = {
        {"whole", [](std::vector<int16_t> &) {}, 1.0, 0, true},
        // 2.5 ms and 4.5 ms, which shift the tone by half a period each (its share measured over
        // the whole comes to 0.07), and 5 samples.
        {"silences inserted",
         [](std::vector<int16_t> &t) {
             InsertSilence(t, 2003, 20);
             InsertSilence(t, 5001, 36);
             InsertSilence(t, 7002, 5);
         },
         1.0, 3, true},
        {"a piece lost", [](std::vector<int16_t> &t) { t.erase(t.begin() + 3000, t.begin() + 3800); }, 0.9, 0, true},
        {"a piece lost for silence",
         [](std::vector<int16_t> &t) { std::fill(t.begin() + 3000, t.begin() + 3800, int16_t(0)); }, 0.9, 1, true},
        {"a piece at another frequency",
         [](std::vector<int16_t> &t) {
             for (size_t i = 2000; i < 6000; ++i)
                 t[i] = static_cast<int16_t>(lrint(8000 * sin(2 * M_PI * 1300 * static_cast<double>(i) / kRate)));
         },
         1.0, 0, false},
    };
    for (const Case &c : kCases) {
        const ToneFound tone = FindTone(Recording(c.edit), kRate, 1000);
        EXPECT_NEAR(tone.seconds, c.seconds, 0.001) << c.name << ": " << tone.Describe();
        EXPECT_EQ(tone.gaps, c.gaps) << c.name << ": " << tone.Describe();
        EXPECT_EQ(tone.share >= 0.9, c.bPure) << c.name << ": " << tone.Describe();
    }
}

} // namespace
} // namespace zrtest
