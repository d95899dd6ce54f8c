#include "convert/WavReader.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>

#include "ZRBase/ZRTypes.h"

CZRWavReader::~CZRWavReader()
{
    if (m_pFile)
        sf_close(m_pFile);
}

int CZRWavReader::Open(const char *pszPath)
{
#ifdef _WIN32
    m_pFile = sf_open(pszPath, SFM_READ, &m_info);
#else
    // A regular file only. A FIFO would hold the open until a writer comes and the reads until
    // it writes, and the caller with them, and every other conversion behind the process's
    // conversion lock. O_NONBLOCK lets the open return, so that the kind of file is checked on
    // the descriptor; the file is read blocking.
    const int nFd = open(pszPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (nFd < 0)
        return ERR_FAIL;
    struct stat st;
    const int nFlags = fcntl(nFd, F_GETFL);
    if (fstat(nFd, &st) != 0 || !S_ISREG(st.st_mode) || nFlags < 0 || fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
        close(nFd);
        return ERR_FAIL;
    }
    // libsndfile owns the descriptor from here, and closes it also when the open fails.
    m_pFile = sf_open_fd(nFd, SFM_READ, &m_info, SF_TRUE);
#endif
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
        if (sf_command(m_pFile, SFC_GET_CHANNEL_MAP_INFO, m_vecChannelMap.data(),
                       static_cast<int>(m_vecChannelMap.size() * sizeof(int))) != SF_TRUE)
            m_vecChannelMap.clear();
    }
    return 0;
}

int CZRWavReader::Read(float *pOut, int nFrames)
{
    const sf_count_t nRead = sf_readf_float(m_pFile, pOut, nFrames);
    if (nRead < nFrames && sf_error(m_pFile) != SF_ERR_NO_ERROR)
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
