#include "convert/WavReader.h"

#include <algorithm>
#include <cmath>

#include "ZRBase/ZRTypes.h"
#include "windows/ZRBaseSystem.h"

CZRWavReader::~CZRWavReader()
{
    if (m_pFile)
        m_libs.pfnSfClose(m_pFile);
}

int CZRWavReader::Open(const char *pszPath)
{
    // A regular file only, and on Windows a UTF-8 path too: see ZRBaseSystem.h.
    m_pFile = ZROpenSoundFile(m_libs, pszPath, &m_info);
    if (!m_pFile)
        return ERR_FAIL;
    // libsndfile would also take AIFF, FLAC and a dozen others; the caller asked for a WAV
    // file, and RF64 is only its form for data beyond 4 GiB.
    const int nContainer = m_info.format & SF_FORMAT_TYPEMASK;
    if (nContainer != SF_FORMAT_WAV && nContainer != SF_FORMAT_WAVEX && nContainer != SF_FORMAT_RF64)
        return ERR_FAIL;
    const int nEncoding = m_info.format & SF_FORMAT_SUBMASK;
    m_bFloatSource = nEncoding == SF_FORMAT_FLOAT || nEncoding == SF_FORMAT_DOUBLE;
    if (m_info.channels > 2) {
        m_vecChannelMap.resize(m_info.channels);
        if (m_libs.pfnSfCommand(m_pFile, SFC_GET_CHANNEL_MAP_INFO, m_vecChannelMap.data(),
                       static_cast<int>(m_vecChannelMap.size() * sizeof(int))) != SF_TRUE)
            m_vecChannelMap.clear();
    }
    return 0;
}

int CZRWavReader::Read(float *pOut, int nFrames)
{
    const sf_count_t nRead = m_libs.pfnSfReadfFloat(m_pFile, pOut, nFrames);
    if (nRead < nFrames && m_libs.pfnSfError(m_pFile) != SF_ERR_NO_ERROR)
        return ERR_FAIL;
    if (m_bFloatSource) {
        // A float file may hold any value. LAME's psychoacoustic model aborts the process when
        // an energy overflows or is NaN, which values far beyond full scale and NaN cause, and
        // a decoder plays no more than full scale anyway.
        float *pEnd = pOut + nRead * m_info.channels;
        for (float *p = pOut; p != pEnd; ++p)
            *p = std::isnan(*p) ? 0.0f : std::clamp(*p, -1.0f, 1.0f);
    }
    return static_cast<int>(nRead);
}
