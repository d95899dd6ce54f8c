// Live playback: plays the packets of the current source on the sound output. Host threads make
// sources current (Start, Switch) and hand in their packets (InputData); the playback thread,
// which runs exactly while a source exists, owns the output device. The feeder decodes the staged
// bytes into the six wave buffers of the device base, on the host thread after every accepted
// packet and on the playback thread on every turn of its loop.
#pragma once

#include "AudioDevice.h"
#include "ZRAudio/IZRAudio.h"
#include "ZRAudioTable.h"
#include "ZRBase/ZRCodec.h"
#include "ZRBase/ZRListT.h"
#include "ZRBase/ZRThread.h"
#include "ZeroedStorage.h"

// More staged bytes than this mean the device does not keep up or a chunk never completes: the
// whole staging buffer is discarded. 8192 bytes are about 1 s of G.711 (8000 bytes a second),
// half a second of PCM and 2 s of G.726.
inline constexpr uint32_t kStagingLimitBytes = 8192;

class IAudioPlay : public IZRAudioPlay, public CZRThread, public IAudioDevice {
public:
    ZR_ZEROED_STORAGE

    IAudioPlay();
    ~IAudioPlay() override;
    ZR_TABLE_DESTRUCTOR(IAudioPlay)

    // The singleton rule: the Release that brings the count to zero destroys the object under
    // g_mutexAudioPlay, unless the factory has handed it out again meanwhile.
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
    void FeedData();

    // The source stack (AudioPlaySources.cpp). Each takes the device lock and returns the number
    // of sources afterwards, the current one included. RemoveSource(null) drops them all.
    int AddSource(void *pSource);
    int RemoveSource(void *pSource);

    static void CALLBACK WaveOutProc(HWAVEOUT hWaveOut, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                     DWORD_PTR dwParam2);

    HWAVEOUT m_hWaveOut;               // written only by the playback thread, under the device lock
    void *m_pCurSource;                // null when there is none
    CZRListT<void *> *m_pSourceList;   // waiting sources, the one displaced last at the head
    uint16_t m_wVolume;                // 0..100, applied at every opening
    G726State m_g726State;
    // Serialises the thread control of Start, Stop, Switch and the destructor, so that the
    // thread runs exactly while a source exists. Never held by the playback thread, and the
    // device lock is never held while it waits in ThreadStart or ThreadStop.
    CZRMutex m_mutexControl;

private:
    // While no device is open, the playback thread tries again after this pause: a device may
    // come (a headset plugged in, a sound server started) at any time during a call.
    static constexpr uint32_t kReopenPauseMs = 200;

    void OpenDevice();
    // On the playback thread, each turn: closes a device that refused a buffer, and opens one
    // when none is open and the pause since the last failed attempt is over.
    void KeepDeviceOpen();
    void OnDone(WAVEHDR *pHeader);
    // `bKeepStaged`: the staged bytes wait for the next device (one opened at once after a
    // refusal), rather than go with this one (the end of a run).
    void CloseDevice(bool bKeepStaged = false);
    int SourceCount() const;
    // Starts the thread when sources exist and it is not running, stops it when none is left.
    void ControlThread(int nSources);
    WAVEHDR *FreeHeader() const;

    bool m_bDeviceLost;       // under the device lock: the open device refused a buffer
    uint64_t m_nOpenFailedMs; // playback thread only: steady-clock time of the last failed open; 0 after one opened
};
