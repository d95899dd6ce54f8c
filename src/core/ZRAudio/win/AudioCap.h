// Live capture: the capture thread records 8000 Hz 16-bit mono, encodes each buffer with the
// current codec and commits 480-byte packets on m_signal as EVENT_AUDIO_FRAME.
#pragma once

#include <atomic>

#include "AudioDevice.h"
#include "ZRAudio/IZRAudio.h"
#include "ZRAudioTable.h"
#include "ZRBase/ZRThread.h"
#include "ZeroedStorage.h"

inline constexpr int AUDIO_FRAME_BYTES = 480;

class IAudioCap : public IZRAudioCapture, public CZRThread, public IAudioDevice {
public:
    ZR_ZEROED_STORAGE

    IAudioCap();
    ~IAudioCap() override;
    ZR_TABLE_DESTRUCTOR(IAudioCap)

    // The singleton rule: the Release that brings the count to zero destroys the object under
    // g_mutexAudioCap, unless the factory has handed it out again meanwhile.
    int Release() override;
    const char *GetModuleName() override { return "audio"; }
    int Start(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
    int Stop() override { return 0; }
    int SetCodec(uint32_t nCodec) override;
    int SetEnable(int32_t bEnable) override;

    int OnThread() override;
    void EncodeData(WAVEHDR *pHeader);
    static void CALLBACK WaveInProc(HWAVEIN hWaveIn, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                    DWORD_PTR dwParam2);

    HWAVEIN m_hWaveIn;
    std::atomic<int32_t> m_bEnable;

    // Bookkeeping of the capture thread alone (see CloseDevice): headers queued on the open
    // device whose data message has not been taken yet, and the data and close messages still
    // to come from devices that the thread has closed itself.
    int32_t m_nQueued;
    int32_t m_nStaleData;
    int32_t m_nStaleClose;

private:
    void OpenDevice();
    void QueueHeader(WAVEHDR *pHeader);
    void OnData(WAVEHDR *pHeader);
    void OnClose();
    void CloseDevice();
    void SendStaged(uint16_t wCodec);
    bool HasStaleMessages() const { return m_nStaleData > 0 || m_nStaleClose > 0; }
};
