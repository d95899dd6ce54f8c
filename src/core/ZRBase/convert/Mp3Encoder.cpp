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
        lame_close(m_pLame);
}

int CZRMp3Encoder::Open(int nInRate, const ZRMp3Settings &settings, int nQuality, int nMaxFrames)
{
    m_pLame = lame_init();
    if (!m_pLame)
        return ERR_FAIL;
    m_nChannels = settings.nChannels;
    lame_set_in_samplerate(m_pLame, nInRate);
    // Always explicit: left at 0, LAME would pick its own output rate from the bitrate.
    lame_set_out_samplerate(m_pLame, settings.nOutRate);
    lame_set_num_channels(m_pLame, settings.nChannels);
    lame_set_mode(m_pLame, settings.nChannels == 1 ? MONO : JOINT_STEREO);
    // A reader of the file takes the first frame's bitrate for the whole stream: every frame
    // must have it, and the first frame must be audio, not the Info frame that LAME would
    // reserve at the start (all zeros unless the caller rewrites it afterwards), which a player
    // would stream as sound.
    lame_set_VBR(m_pLame, vbr_off);
    lame_set_brate(m_pLame, settings.nKbps);
    lame_set_bWriteVbrTag(m_pLame, 0);
    // No ID3 tag: the stream starts with its first frame header at offset 0 and ends with its
    // last frame.
    lame_set_write_id3tag_automatic(m_pLame, 0);
    lame_set_quality(m_pLame, nQuality);
    if (lame_init_params(m_pLame) < 0)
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
                           ? lame_encode_buffer_ieee_float(m_pLame, pPcm, pPcm, nFrames, m_vecOut.data(), nSize)
                           : lame_encode_buffer_interleaved_ieee_float(m_pLame, pPcm, nFrames, m_vecOut.data(), nSize);
    return nBytes < 0 ? ERR_FAIL : nBytes;
}

int CZRMp3Encoder::Flush()
{
    const int nBytes = lame_encode_flush(m_pLame, m_vecOut.data(), static_cast<int>(m_vecOut.size()));
    return nBytes < 0 ? ERR_FAIL : nBytes;
}
