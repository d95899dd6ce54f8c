// Correlation of a reference with a signal at many lags at once, by FFT (FFTW), for the judges
// of sound that look for where one sound lies in another: the sums a lag search needs cost
// O(n log n) in all rather than the length of the reference at every lag.
#pragma once

#include <stddef.h>

#include <vector>

namespace zrtest {

// For every lag from `firstLag` to `lastLag` (the result's index 0 is `firstLag`), the sum over
// i of reference[i] * signal[i + lag], the signal taken as silence outside its samples.
std::vector<double> CrossProducts(const std::vector<double> &signal, const double *reference, size_t nReference,
                                  long firstLag, long lastLag);

template <typename T>
std::vector<double> CrossProducts(const std::vector<T> &signal, const T *reference, size_t nReference, long firstLag,
                                  long lastLag)
{
    const std::vector<double> wide(signal.begin(), signal.end());
    const std::vector<double> ref(reference, reference + nReference);
    return CrossProducts(wide, ref.data(), nReference, firstLag, lastLag);
}

// Sums of a signal's samples, or of their squares, over any stretch, the samples outside it
// counted as silence.
class PrefixSums {
public:
    template <typename T>
    PrefixSums(const std::vector<T> &signal, bool bSquares) : m_sums(signal.size() + 1, 0)
    {
        for (size_t i = 0; i < signal.size(); ++i) {
            const double value = static_cast<double>(signal[i]);
            m_sums[i + 1] = m_sums[i] + (bSquares ? value * value : value);
        }
    }
    // The sum over [from, to).
    double Over(long from, long to) const;

private:
    std::vector<double> m_sums;
};

} // namespace zrtest
