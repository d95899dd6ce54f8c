#include "testkit/Correlation.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

namespace zrtest {

namespace {

// FFTW's planner is not safe to call from two threads at once; running a plan is.
std::mutex &PlannerLock()
{
    static std::mutex lock;
    return lock;
}

size_t PowerOfTwoAtLeast(size_t n)
{
    size_t size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

} // namespace

std::vector<double> CrossProducts(const std::vector<double> &signal, const double *reference, size_t nReference,
                                  long firstLag, long lastLag)
{
    if (lastLag < firstLag)
        return {};
    const size_t nLags = static_cast<size_t>(lastLag - firstLag + 1);
    if (nReference == 0)
        return std::vector<double>(nLags, 0.0);
    // The stretch of the signal that any lag reaches, from firstLag on; a circular correlation
    // of that length wraps at none of the lags asked for.
    const size_t nStretch = nLags + nReference - 1;
    const size_t n = PowerOfTwoAtLeast(nStretch);
    const size_t nBins = n / 2 + 1;
    double *pStretch = fftw_alloc_real(n);
    double *pReference = fftw_alloc_real(n);
    fftw_complex *pStretchBins = fftw_alloc_complex(nBins);
    fftw_complex *pReferenceBins = fftw_alloc_complex(nBins);
    std::fill(pStretch, pStretch + n, 0.0);
    std::fill(pReference, pReference + n, 0.0);
    for (size_t j = 0; j < nStretch; ++j) {
        const long at = firstLag + static_cast<long>(j);
        if (at >= 0 && at < static_cast<long>(signal.size()))
            pStretch[j] = signal[static_cast<size_t>(at)];
    }
    std::copy(reference, reference + nReference, pReference);

    fftw_plan forwardStretch, forwardReference, inverse;
    {
        std::lock_guard<std::mutex> lock(PlannerLock());
        forwardStretch = fftw_plan_dft_r2c_1d(static_cast<int>(n), pStretch, pStretchBins, FFTW_ESTIMATE);
        forwardReference = fftw_plan_dft_r2c_1d(static_cast<int>(n), pReference, pReferenceBins, FFTW_ESTIMATE);
        inverse = fftw_plan_dft_c2r_1d(static_cast<int>(n), pStretchBins, pStretch, FFTW_ESTIMATE);
    }
    fftw_execute(forwardStretch);
    fftw_execute(forwardReference);
    // Stretch times the conjugate of the reference: its inverse at k is the sum over i of
    // stretch[i + k] * reference[i].
    for (size_t k = 0; k < nBins; ++k) {
        const double re = pStretchBins[k][0] * pReferenceBins[k][0] + pStretchBins[k][1] * pReferenceBins[k][1];
        const double im = pStretchBins[k][1] * pReferenceBins[k][0] - pStretchBins[k][0] * pReferenceBins[k][1];
        pStretchBins[k][0] = re;
        pStretchBins[k][1] = im;
    }
    fftw_execute(inverse);
    // FFTW's inverse is not scaled.
    std::vector<double> products(nLags);
    for (size_t k = 0; k < nLags; ++k)
        products[k] = pStretch[k] / static_cast<double>(n);

    {
        std::lock_guard<std::mutex> lock(PlannerLock());
        fftw_destroy_plan(forwardStretch);
        fftw_destroy_plan(forwardReference);
        fftw_destroy_plan(inverse);
    }
    fftw_free(pStretch);
    fftw_free(pReference);
    fftw_free(pStretchBins);
    fftw_free(pReferenceBins);
    return products;
}

double PrefixSums::Over(long from, long to) const
{
    const long nLast = static_cast<long>(m_sums.size()) - 1;
    from = std::clamp(from, 0L, nLast);
    to = std::clamp(to, 0L, nLast);
    return to > from ? m_sums[static_cast<size_t>(to)] - m_sums[static_cast<size_t>(from)] : 0.0;
}

} // namespace zrtest
