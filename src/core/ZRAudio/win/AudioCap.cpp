#include "AudioCap.h"

#include "ZRAudioRegistry.h"

IAudioCap::IAudioCap() : CZRThread("IAudioCap", 0, 30), m_hWaveIn(nullptr), m_bEnable(1)
{
    m_nDeviceId = 0;
    m_wCodec = CODEC_PCMA;
}

IAudioCap::~IAudioCap()
{
    ThreadStop();
}

int IAudioCap::Release()
{
    int nCount;
    {
        CZRGuard guard(m_mutex);
        nCount = --m_nRefCount;
    }
    if (nCount > 0)
        return nCount;
    CZRGuard guard(g_mutexAudioCap);
    if (g_pAudioCap != this)
        return 0;
    {
        // The factory may have handed the object out again between the decrement and here.
        CZRGuard countGuard(m_mutex);
        if (m_nRefCount > 0)
            return m_nRefCount;
    }
    delete this;
    g_pAudioCap = nullptr;
    return 0;
}

int IAudioCap::SetCodec(uint32_t nCodec)
{
    m_wCodec = static_cast<uint16_t>(nCodec);
    return 0;
}

int IAudioCap::SetEnable(int32_t bEnable)
{
    m_bEnable = bEnable;
    return 0;
}

int IAudioCap::OnThread()
{
    CZRMessageT message;
    while (IsRunning())
        GetMessageW(message, 10);
    return 0;
}

void IAudioCap::EncodeData(WAVEHDR *pHeader)
{
    (void)pHeader;
}

void CALLBACK IAudioCap::WaveInProc(HWAVEIN hWaveIn, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                    DWORD_PTR dwParam2)
{
    (void)hWaveIn;
    IAudioCap *pThis = reinterpret_cast<IAudioCap *>(dwInstance);
    if (!pThis->IsRunning())
        return;
    pThis->PostMessageW(uMsg + WAVE_MSG_OFFSET, dwParam1, dwParam2, 0);
}
