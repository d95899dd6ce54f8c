/*
 * Manages the lifetime of the live player shared through g_pAudioPlay. Release drops references
 * and deletes the object once none are left, while the playback calls are stubs that change no
 * state: InputData answers ERR_NOT_READY, the others 0.
 */
#include "AudioPlay.h"

#include "ZRAudioRegistry.h"

IAudioPlay::IAudioPlay()
    : CZRThread("IAudioPlay", 0, 30), m_hWaveOut(nullptr), m_pCurSource(nullptr), m_pSourceList(nullptr),
      m_wVolume(50)
{
}

IAudioPlay::~IAudioPlay()
{
    ThreadStop();
}

int IAudioPlay::Release()
{
    int nCount;
    {
        CZRGuard guard(m_mutex);
        nCount = --m_nRefCount;
    }
    if (nCount > 0)
        return nCount;
    // Lock order is g_mutexAudioPlay, then m_mutex, so the decrement's guard has to end before
    // this one starts.
    CZRGuard guard(g_mutexAudioPlay);
    if (g_pAudioPlay != this)
        return ERR_FAIL;
    {
        // The factory may have handed the object out again between the decrement and here.
        CZRGuard countGuard(m_mutex);
        if (m_nRefCount > 0)
            return m_nRefCount;
    }
    delete this;
    g_pAudioPlay = nullptr;
    return 0;
}

int IAudioPlay::Start(void *, uint32_t) { return 0; }
int IAudioPlay::Stop(void *) { return 0; }
int IAudioPlay::Switch(void *, int32_t) { return 0; }
int IAudioPlay::InputData(void *, CPacket *) { return ERR_NOT_READY; }
int IAudioPlay::SetVolume(uint16_t) { return 0; }
int IAudioPlay::OnThread() { return 0; }
