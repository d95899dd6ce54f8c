// A LAME encoder set up for strictly constant-bitrate MP3 without tags.
#pragma once

#include <vector>

#include "convert/Libraries.h"
#include "convert/Mp3Settings.h"

class CZRMp3Encoder {
public:
    explicit CZRMp3Encoder(const ZRConvertLibraries &libs) : m_libs(libs) {}
    ~CZRMp3Encoder();
    CZRMp3Encoder(const CZRMp3Encoder &) = delete;
    CZRMp3Encoder &operator=(const CZRMp3Encoder &) = delete;

    // `nMaxFrames`: the most frames that one Encode call passes. Returns 0 or ERR_FAIL.
    int Open(int nInRate, const ZRMp3Settings &settings, int nQuality, int nMaxFrames);

    // Encodes `nFrames` interleaved frames of settings.nChannels channels, full scale [-1, 1].
    // Returns the bytes now in GetData() (often 0: LAME holds back whole frames), or ERR_FAIL.
    int Encode(const float *pPcm, int nFrames);
    // Encodes what LAME still holds, padded to whole frames. Returns as Encode does.
    int Flush();

    const unsigned char *GetData() const { return m_vecOut.data(); }

private:
    const ZRConvertLibraries &m_libs;
    lame_t m_pLame = nullptr;
    int m_nChannels = 0;
    std::vector<unsigned char> m_vecOut;
};
