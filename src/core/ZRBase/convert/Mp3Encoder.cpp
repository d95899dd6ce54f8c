#include "convert/Mp3Encoder.h"

#include <climits>

#include "ZRBase/ZRTypes.h"

namespace {

// LAME's documented worst case for the output of one call: 1.25 bytes per sample of one channel
// plus 7200 bytes for the frames it may still hold; a flush needs the 7200 alone. Our bitrates
// spend at most one byte per sample (64 kbit/s at 8 kHz), so this holds with room to spare.
constexpr double kBytesPerSample = 1.25;
constexpr int kFlushBytes = 7200;

} // namespace

CZRMp3Encoder::~CZRMp3Encoder()
{
    if (m_pLame)
        m_libs.pfnLameClose(m_pLame);
}

int CZRMp3Encoder::Open(int nInRate, const ZRMp3Settings &settings, int nQuality, int nMaxFrames)
{
    m_pLame = m_libs.pfnLameInit();
    if (!m_pLame)
        return ERR_FAIL;
    m_nChannels = settings.nChannels;
    m_libs.pfnLameSetInSamplerate(m_pLame, nInRate);
    // Always explicit: left at 0, LAME would pick its own output rate from the bitrate.
    m_libs.pfnLameSetOutSamplerate(m_pLame, settings.nOutRate);
    m_libs.pfnLameSetNumChannels(m_pLame, settings.nChannels);
    m_libs.pfnLameSetMode(m_pLame, settings.nChannels == 1 ? MONO : JOINT_STEREO);
    // A reader of the file takes the first frame's bitrate for the whole stream: every frame
    // must have it, and the first frame must be audio, not the Info frame that LAME would
    // reserve at the start (all zeros unless the caller rewrites it afterwards), which a player
    // would stream as sound.
    m_libs.pfnLameSetVBR(m_pLame, vbr_off);
    m_libs.pfnLameSetBrate(m_pLame, settings.nKbps);
    m_libs.pfnLameSetBWriteVbrTag(m_pLame, 0);
    // No ID3 tag: the stream starts with its first frame header at offset 0 and ends with its
    // last frame.
    m_libs.pfnLameSetWriteId3tagAutomatic(m_pLame, 0);
    m_libs.pfnLameSetQuality(m_pLame, nQuality);
    if (m_libs.pfnLameInitParams(m_pLame) < 0)
        return ERR_FAIL;

    // Counted at the output rate: resampling up makes more samples than it is given.
    const double fOutFrames = static_cast<double>(nMaxFrames) * settings.nOutRate / nInRate + 1;
    const double fBytes = kBytesPerSample * fOutFrames + kFlushBytes;
    if (fBytes > INT_MAX)
        return ERR_FAIL;
    m_vecOut.resize(static_cast<size_t>(fBytes));
    return 0;
}

int CZRMp3Encoder::Encode(const float *pPcm, int nFrames)
{
    const int nSize = static_cast<int>(m_vecOut.size());
    const int nBytes = m_nChannels == 1
                           ? m_libs.pfnLameEncodeBufferIeeeFloat(m_pLame, pPcm, pPcm, nFrames, m_vecOut.data(), nSize)
                           : m_libs.pfnLameEncodeBufferInterleavedIeeeFloat(m_pLame, pPcm, nFrames, m_vecOut.data(), nSize);
    return nBytes < 0 ? ERR_FAIL : nBytes;
}

int CZRMp3Encoder::Flush()
{
    const int nBytes = m_libs.pfnLameEncodeFlush(m_pLame, m_vecOut.data(), static_cast<int>(m_vecOut.size()));
    return nBytes < 0 ? ERR_FAIL : nBytes;
}
