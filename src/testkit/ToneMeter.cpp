#include "testkit/ToneMeter.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <numbers>
#include <sstream>

namespace {

// The loud part of the tone starts and ends at this share of its peak.
constexpr double kLoudShareOfPeak = 0.25;

// A tone is quieter than a quarter of its peak for a twelfth of its period around each zero
// crossing (within 15 degrees of it): quiet for twice that, or 3 samples, is silence.
size_t ShortestGap(int rate, double hz)
{
    return std::max<size_t>(3, static_cast<size_t>(ceil(rate / hz / 6)));
}

// Share of the power of samples[first, last) at `hz` (Goertzel: a pure tone of N samples has
// power energy * N / 2 at its frequency), and their energy.
double ToneShare(const int16_t *samples, size_t first, size_t last, int rate, double hz, double &energy)
{
    double coefficient = 2 * cos(2 * std::numbers::pi * hz / rate), s1 = 0, s2 = 0;
    energy = 0;
    for (size_t i = first; i < last; ++i) {
        double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += static_cast<double>(samples[i]) * samples[i];
    }
    double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return energy > 0 ? power / (energy * static_cast<double>(last - first) / 2) : 0;
}

} // namespace

ToneHeard MeasureTone(const int16_t *samples, size_t count, int rate, double hz)
{
    ToneHeard found;
    int peak = 0;
    for (size_t i = 0; i < count; ++i)
        peak = std::max(peak, abs(static_cast<int>(samples[i])));
    if (peak == 0 || rate <= 0)
        return found;
    const int threshold = static_cast<int>(peak * kLoudShareOfPeak);
    const auto loud = [&](size_t i) { return abs(static_cast<int>(samples[i])) >= threshold; };
    size_t first = 0, last = count;
    while (first < last && !loud(first))
        ++first;
    while (last > first && !loud(last - 1))
        --last;
    found.first = first;
    found.last = last;
    const size_t shortestGap = ShortestGap(rate, hz);
    double weighed = 0, total = 0;
    size_t sounding = 0;
    for (size_t start = first; start < last;) {
        // A piece ends where silence begins; the silence, where the tone is loud again.
        size_t end = start, quiet = 0;
        while (end < last && quiet < shortestGap) {
            quiet = loud(end) ? 0 : quiet + 1;
            ++end;
        }
        if (quiet >= shortestGap)
            end -= quiet;
        double energy = 0;
        const double share = ToneShare(samples, start, end, rate, hz, energy);
        weighed += share * energy;
        total += energy;
        sounding += end - start;
        start = end;
        if (start < last) {
            const size_t silence = start;
            while (!loud(start))
                ++start;
            ++found.gaps;
            found.gapSeconds += static_cast<double>(start - silence) / rate;
        }
    }
    found.seconds = static_cast<double>(sounding) / rate;
    found.share = total > 0 ? weighed / total : 0;
    return found;
}

std::string ToneHeard::Describe() const
{
    std::ostringstream text;
    text << seconds << " s of tone, " << share << " of its power at the tone's frequency";
    if (gaps > 0)
        text << ", in " << gaps + 1 << " pieces between " << gaps << " silences of " << gapSeconds * 1000
             << " ms together";
    return text.str();
}
