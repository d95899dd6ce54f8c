// Live playback: plays the packets of the current source on the sound output.
#pragma once

#include "AudioDevice.h"
#include "IZRAudio.h"
#include "ZRCodec.h"
#include "ZRThread.h"
#include "ZeroedStorage.h"

// Declaring the template is enough because the class holds only a pointer to the list.
template <class TYPE> class CZRListT;

// Lifetime is by reference count: the last Release deletes the object itself, so holders must not.
class IAudioPlay : public IZRAudioPlay, public CZRThread, public IAudioDevice {
public:
    ZR_ZEROED_STORAGE

    IAudioPlay();
    ~IAudioPlay() override;

    // Returns the references left, 0 once the object is deleted, or ERR_FAIL when the count has
    // run out but g_pAudioPlay points elsewhere.
    int Release() override;
    const char *GetModuleName() override { return "audio"; }
    int Start(void *pSource, uint32_t nReserved) override;
    int Stop(void *pSource) override;
    int Switch(void *pSource, int32_t bAdd) override;
    int InputData(void *pSource, CPacket *pPacket) override;
    int Reserved1() override { return 0; }
    int Reserved2() override { return 0; }
    int SetVolume(uint16_t wVolume) override;

    int OnThread() override;

    HWAVEOUT m_hWaveOut;
    void *m_pCurSource;
    CZRListT<void *> *m_pSourceList;
    uint16_t m_wVolume;
    G726State m_g726State;
};
