#include "convert/Mp3Settings.h"

namespace {

struct RateRow {
    int nRate;     // Hz
    int nMonoKbps; // constant bitrate for one channel at that rate
};

// The nine Layer III sampling frequencies, ascending, with the mono bitrate for each.
//
// Speech must stay clear. At 8 kHz LAME would pick 8 kbit/s and a 3 kHz low-pass, which
// swallows the sibilants between 3 and 4 kHz; at 32 kbit/s (4 bits a sample) it keeps the whole
// 4 kHz band without audible artefacts. Above that the bitrate grows more slowly than the rate:
// the added band carries little speech energy and masks well, and each step below is the
// lowest that still lets LAME keep its low-pass at the Nyquist frequency (5.5 kHz at 11.025 kHz,
// 8 kHz at 16 kHz, 11 kHz at 22.05 kHz). From 32 kHz on, 64 kbit/s mono gives LAME's 16.5 kHz
// low-pass, well past anything speech or a voice prompt needs.
//
// Stereo gets twice the mono rate, so that each channel keeps the quality of a mono file (joint
// stereo spends less on the side signal when the channels agree): 128 kbit/s at 44.1 kHz, the
// usual rate for music. Every value is a legal bitrate of its MPEG version (MPEG-1 from 32 up,
// MPEG-2 and 2.5 up to 160 kbit/s).
constexpr RateRow kRates[] = {
    {8000, 32},  {11025, 40}, {12000, 40}, {16000, 48}, {22050, 56},
    {24000, 56}, {32000, 64}, {44100, 64}, {48000, 64},
};

} // namespace

ZRMp3Settings ChooseMp3Settings(int nInRate, int nInChannels)
{
    // The lowest rate that holds the whole input band, so that nothing is lost; an input above
    // 48 kHz holds nothing speech needs beyond 24 kHz and is brought down to 48 kHz.
    const RateRow *pRow = &kRates[sizeof(kRates) / sizeof(kRates[0]) - 1];
    for (const RateRow &row : kRates) {
        if (row.nRate >= nInRate) {
            pRow = &row;
            break;
        }
    }
    const int nChannels = nInChannels == 1 ? 1 : 2;
    return {pRow->nRate, nChannels, pRow->nMonoKbps * nChannels};
}
