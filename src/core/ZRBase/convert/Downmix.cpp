#include "convert/Downmix.h"

#include <sndfile.h>

namespace {

// -3 dB: a channel that feeds both outputs, or a surround channel folded into a front one, the
// weight of ITU-R BS.775's stereo downmix.
constexpr float kMinus3dB = 0.70710678f;

// Positions in the order of the WAVE speaker mask, which a multichannel WAV file without a
// mask of its own follows by convention.
constexpr int kWaveOrder[] = {
    SF_CHANNEL_MAP_LEFT,
    SF_CHANNEL_MAP_RIGHT,
    SF_CHANNEL_MAP_CENTER,
    SF_CHANNEL_MAP_LFE,
    SF_CHANNEL_MAP_REAR_LEFT,
    SF_CHANNEL_MAP_REAR_RIGHT,
    SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
    SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
    SF_CHANNEL_MAP_REAR_CENTER,
    SF_CHANNEL_MAP_SIDE_LEFT,
    SF_CHANNEL_MAP_SIDE_RIGHT,
    SF_CHANNEL_MAP_TOP_CENTER,
    SF_CHANNEL_MAP_TOP_FRONT_LEFT,
    SF_CHANNEL_MAP_TOP_FRONT_CENTER,
    SF_CHANNEL_MAP_TOP_FRONT_RIGHT,
    SF_CHANNEL_MAP_TOP_REAR_LEFT,
    SF_CHANNEL_MAP_TOP_REAR_CENTER,
    SF_CHANNEL_MAP_TOP_REAR_RIGHT,
};

struct Gains {
    float fLeft;
    float fRight;
};

// The front pair goes straight through, surrounds and heights join their side at -3 dB, and
// every channel without a side (centres, mono, ambisonic or unnamed ones) feeds both at -3 dB.
// The LFE channel is left out, as BS.775 allows: it only reinforces the lowest octaves, and
// folded into the main channels it adds boom rather than content.
Gains GainsOf(int nPosition)
{
    switch (nPosition) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
        return {1.0f, 0.0f};
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
        return {0.0f, 1.0f};
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
        return {kMinus3dB, 0.0f};
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        return {0.0f, kMinus3dB};
    case SF_CHANNEL_MAP_LFE:
        return {0.0f, 0.0f};
    default:
        return {kMinus3dB, kMinus3dB};
    }
}

// Scales the gains of one output so that they add up to 1: full scale in every channel at once
// then still fits, where a plain sum would clip.
void Normalise(std::vector<float> &vecGains)
{
    float fSum = 0.0f;
    for (float f : vecGains)
        fSum += f;
    if (fSum > 0.0f) {
        for (float &f : vecGains)
            f /= fSum;
    }
}

} // namespace

CZRDownmix::CZRDownmix(int nInChannels, const int *pChannelMap)
    : m_nInChannels(nInChannels), m_vecLeft(nInChannels), m_vecRight(nInChannels)
{
    constexpr int nKnown = sizeof(kWaveOrder) / sizeof(kWaveOrder[0]);
    for (int i = 0; i < nInChannels; ++i) {
        const int nPosition = pChannelMap ? pChannelMap[i]
                              : i < nKnown ? kWaveOrder[i]
                                           : SF_CHANNEL_MAP_INVALID;
        const Gains gains = GainsOf(nPosition);
        m_vecLeft[i] = gains.fLeft;
        m_vecRight[i] = gains.fRight;
    }
    Normalise(m_vecLeft);
    Normalise(m_vecRight);
}

void CZRDownmix::Mix(const float *pIn, int nFrames, float *pOut) const
{
    for (int n = 0; n < nFrames; ++n, pIn += m_nInChannels, pOut += 2) {
        float fLeft = 0.0f;
        float fRight = 0.0f;
        for (int i = 0; i < m_nInChannels; ++i) {
            fLeft += m_vecLeft[i] * pIn[i];
            fRight += m_vecRight[i] * pIn[i];
        }
        pOut[0] = fLeft;
        pOut[1] = fRight;
    }
}
