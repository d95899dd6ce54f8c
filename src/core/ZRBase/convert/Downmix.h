// Mixes an input of more than two channels down to stereo.
#pragma once

#include <vector>

class CZRDownmix {
public:
    // `pChannelMap`: the SF_CHANNEL_MAP_* position of each of the `nInChannels` channels, as
    // libsndfile reports it, or null when the file names none.
    CZRDownmix(int nInChannels, const int *pChannelMap);

    // Writes `nFrames` interleaved stereo frames to `pOut` from as many interleaved input frames.
    void Mix(const float *pIn, int nFrames, float *pOut) const;

private:
    int m_nInChannels;
    std::vector<float> m_vecLeft;  // gain of each input channel into the left output
    std::vector<float> m_vecRight; // and into the right output
};
