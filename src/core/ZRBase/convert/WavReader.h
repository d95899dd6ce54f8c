// Reads a WAV file of any layout libsndfile knows, block by block, as float samples.
#pragma once

#include <vector>

#include "convert/Libraries.h"

class CZRWavReader {
public:
    explicit CZRWavReader(const ZRConvertLibraries &libs) : m_libs(libs) {}
    ~CZRWavReader();
    CZRWavReader(const CZRWavReader &) = delete;
    CZRWavReader &operator=(const CZRWavReader &) = delete;

    // Returns 0, or ERR_FAIL when the file cannot be read or is no WAV file.
    int Open(const char *pszPath);

    int GetRate() const { return m_info.samplerate; }
    int GetChannels() const { return m_info.channels; }
    // The SF_CHANNEL_MAP_* position of each channel, or null when the file names none.
    const int *GetChannelMap() const { return m_vecChannelMap.empty() ? nullptr : m_vecChannelMap.data(); }

    // Reads up to `nFrames` interleaved frames, full scale being [-1, 1]. Returns the frames
    // read, 0 at the end of the data, or ERR_FAIL on a read error.
    int Read(float *pOut, int nFrames);

private:
    const ZRConvertLibraries &m_libs;
    SNDFILE *m_pFile = nullptr;
    SF_INFO m_info{};
    std::vector<int> m_vecChannelMap;
    bool m_bFloatSource = false; // samples stored as floating point, which may lie outside [-1, 1]
};
