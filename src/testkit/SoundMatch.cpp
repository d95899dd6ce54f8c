#include "testkit/SoundMatch.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <numbers>
#include <sstream>

#include "testkit/Correlation.h"

namespace zrtest {

namespace {

// Normalised correlation of played[start, start + n) with the recording at `delay` (integer).
double WindowCorrelation(const std::vector<int16_t> &recorded, const std::vector<int16_t> &played, size_t start,
                         size_t n, long delay)
{
    double cross = 0, energyP = 0, energyR = 0;
    for (size_t i = 0; i < n; ++i) {
        const long index = static_cast<long>(start + i) + delay;
        const double r = index >= 0 && index < static_cast<long>(recorded.size()) ? recorded[static_cast<size_t>(index)] : 0;
        const double p = played[start + i];
        cross += p * r;
        energyP += p * p;
        energyR += r * r;
    }
    return energyP > 0 && energyR > 0 ? cross / sqrt(energyP * energyR) : 0;
}

// The same at a fractional delay: the recording between its samples by a Hann-windowed sinc
// over 16 neighbours, exact for sound below the Nyquist frequency, which is all a resampler lets
// through. The fraction is one for the window, so the 16 weights are too.
double FractionalCorrelation(const std::vector<int16_t> &recorded, const std::vector<int16_t> &played, size_t start,
                             size_t n, double delay)
{
    constexpr int kHalf = 8;
    const long base = static_cast<long>(floor(delay));
    const double fraction = delay - static_cast<double>(base);
    double weights[2 * kHalf];
    for (int k = -kHalf + 1; k <= kHalf; ++k) {
        const double x = static_cast<double>(k) - fraction;
        weights[k + kHalf - 1] =
            fabs(x) < 1e-9 ? 1.0 : (0.5 + 0.5 * cos(std::numbers::pi * x / kHalf)) * sin(std::numbers::pi * x) / (std::numbers::pi * x);
    }
    double cross = 0, energyP = 0, energyR = 0;
    for (size_t i = 0; i < n; ++i) {
        const long at = static_cast<long>(start + i) + base;
        double r = 0;
        for (int k = -kHalf + 1; k <= kHalf; ++k) {
            const long index = at + k;
            if (index >= 0 && index < static_cast<long>(recorded.size()))
                r += recorded[static_cast<size_t>(index)] * weights[k + kHalf - 1];
        }
        const double p = played[start + i];
        cross += p * r;
        energyP += p * p;
        energyR += r * r;
    }
    return energyP > 0 && energyR > 0 ? cross / sqrt(energyP * energyR) : 0;
}

// Where `played` lies whole in `recorded`: the delay of the largest normalised correlation.
long FindDelay(const std::vector<int16_t> &recorded, const std::vector<int16_t> &played, double *pCorrelation)
{
    *pCorrelation = 0;
    if (played.empty() || recorded.size() < played.size())
        return -1;
    const long nLast = static_cast<long>(recorded.size() - played.size());
    const std::vector<double> cross = CrossProducts(recorded, played.data(), played.size(), 0, nLast);
    const double energyP = PrefixSums(played, true).Over(0, static_cast<long>(played.size()));
    const PrefixSums energyR(recorded, true);
    long best = -1;
    for (long k = 0; k <= nLast; ++k) {
        const double energy = energyR.Over(k, k + static_cast<long>(played.size()));
        if (energy <= 0 || energyP <= 0)
            continue;
        const double rho = cross[static_cast<size_t>(k)] / sqrt(energyP * energy);
        if (rho > *pCorrelation) {
            *pCorrelation = rho;
            best = k;
        }
    }
    return best;
}

// The delay within `reach` of `around` at which played[start, start + n) is most alike the
// recording (the nearest to `around - reach` on a tie), as WindowCorrelation judges each.
long FarthestAlike(const std::vector<int16_t> &recorded, const PrefixSums &energyR, const std::vector<int16_t> &played,
                   size_t start, size_t n, long around, long reach)
{
    const long nStart = static_cast<long>(start);
    const std::vector<double> cross =
        CrossProducts(recorded, played.data() + start, n, nStart + around - reach, nStart + around + reach);
    double energyP = 0;
    for (size_t i = 0; i < n; ++i)
        energyP += static_cast<double>(played[start + i]) * played[start + i];
    long farthest = around - reach;
    double best = -2;
    for (long d = around - reach; d <= around + reach; ++d) {
        const double energy = energyR.Over(nStart + d, nStart + d + static_cast<long>(n));
        const double candidate =
            energyP > 0 && energy > 0 ? cross[static_cast<size_t>(d - around + reach)] / sqrt(energyP * energy) : 0;
        if (candidate > best) {
            best = candidate;
            farthest = d;
        }
    }
    return farthest;
}

} // namespace

std::string SoundMatch::Describe() const
{
    std::ostringstream text;
    text << "delay " << delay << " samples, correlation " << correlation << "; " << windows
         << " windows: min " << minCorrelation << ", median " << medianCorrelation << ", " << lagJumps
         << " lag jumps";
    if (lagJumps > 0)
        text << " (largest " << largestJump << " samples, the first " << firstJumpAt << " samples in)";
    return text.str();
}

SoundMatch MatchSound(const std::vector<int16_t> &recorded, const std::vector<int16_t> &played, size_t window)
{
    SoundMatch match;
    const long found = FindDelay(recorded, played, &match.correlation);
    if (found < 0 || window == 0)
        return match;
    match.delay = found;

    // Windows much quieter than the sound's mean are pauses: their delay means nothing.
    double total = 0;
    for (int16_t s : played)
        total += static_cast<double>(s) * s;
    const double quiet = 1e-3 * total / static_cast<double>(played.size()) * static_cast<double>(window);

    // A window is first looked for at the correlation peak nearest the delay of the one before,
    // by climbing from there: a tone or a sweep is alike to itself a period away, and taking
    // the best of a range would walk the delay from period to period. Only when the window is
    // not alike there is it looked for farther, up to 60 ms, where a lost or repeated piece
    // moves it.
    constexpr long kFar = 480;
    constexpr double kLinedUp = 0.9;
    const PrefixSums energyR(recorded, true);
    std::vector<double> correlations;
    long previous = found;
    double previousDelay = -1;
    for (size_t start = 0; start + window <= played.size(); start += window) {
        double energy = 0;
        for (size_t i = 0; i < window; ++i)
            energy += static_cast<double>(played[start + i]) * played[start + i];
        if (energy < quiet)
            continue;
        const auto at = [&](long d) { return WindowCorrelation(recorded, played, start, window, d); };
        // The best fractional delay within half a sample of `d`, and its correlation. Sound near
        // the top of the band correlates poorly at whole samples when the delay has a fraction
        // (half a sample is a right angle at 4 kHz), so windows are judged lined up or not
        // only at their fractional best.
        const auto fractional = [&](double d) { return FractionalCorrelation(recorded, played, start, window, d); };
        const auto refine = [&](long d, double *pExact) {
            // Golden-section search, to a thousandth of a sample.
            constexpr double kRatio = 0.6180339887498949;
            double low = static_cast<double>(d) - 0.5, high = static_cast<double>(d) + 0.5;
            double a = high - kRatio * (high - low), b = low + kRatio * (high - low);
            double rhoA = fractional(a), rhoB = fractional(b);
            for (int i = 0; i < 14; ++i) {
                if (rhoA < rhoB) {
                    low = a;
                    a = b;
                    rhoA = rhoB;
                    b = low + kRatio * (high - low);
                    rhoB = fractional(b);
                } else {
                    high = b;
                    b = a;
                    rhoB = rhoA;
                    a = high - kRatio * (high - low);
                    rhoA = fractional(a);
                }
            }
            *pExact = (low + high) / 2;
            return std::max(at(d), fractional(*pExact));
        };
        long delay = previous;
        double rho = at(delay);
        for (;;) {
            const double before = at(delay - 1), after = at(delay + 1);
            if (before <= rho && after <= rho)
                break;
            rho = std::max(before, after);
            delay += before > after ? -1 : 1;
        }
        double exact = 0;
        rho = refine(delay, &exact);
        if (rho < kLinedUp) {
            const long farthest = FarthestAlike(recorded, energyR, played, start, window, previous, kFar);
            double farExact = 0;
            const double farRho = refine(farthest, &farExact);
            if (farRho > rho) {
                rho = farRho;
                delay = farthest;
                exact = farExact;
            }
        }
        correlations.push_back(rho);
        ++match.windows;
        // A window that the resampler has mostly emptied (a hiss above its pass band) lines up
        // anywhere about equally badly: its delay says nothing, and the next window is looked
        // for from the last one that did line up.
        if (rho < kLinedUp)
            continue;
        if (previousDelay >= 0 && fabs(exact - previousDelay) > 0.5) {
            if (match.lagJumps++ == 0)
                match.firstJumpAt = static_cast<long>(start);
            match.largestJump = std::max(match.largestJump, fabs(exact - previousDelay));
        }
        if (previousDelay < 0)
            match.delay = exact;
        previousDelay = exact;
        previous = delay;
    }
    // The whole at the delay found to a fraction of a sample: resampling shifts by a fraction.
    if (match.windows > 0)
        match.correlation =
            std::max(match.correlation, FractionalCorrelation(recorded, played, 0, played.size(), match.delay));
    if (!correlations.empty()) {
        std::sort(correlations.begin(), correlations.end());
        match.minCorrelation = correlations.front();
        match.medianCorrelation = correlations[correlations.size() / 2];
    }
    return match;
}

bool HeardWhole(const SoundMatch &match, double minWindow)
{
    return match.delay >= 0 && match.windows > 0 && match.minCorrelation >= minWindow && match.lagJumps == 0;
}

size_t LongestRamp(const std::vector<int16_t> &samples, int tolerance)
{
    size_t longest = 0, run = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const int step = samples[i] - samples[i - 1];
        run = samples[i] != 0 && abs(step - 1) <= tolerance ? run + 1 : 0;
        longest = std::max(longest, run + (run > 0 ? 1 : 0));
    }
    return longest;
}

} // namespace zrtest
