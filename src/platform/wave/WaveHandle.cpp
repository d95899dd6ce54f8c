#include "WaveHandle.h"

#include <algorithm>

#include "WaveHeader.h"

namespace zrwave {

std::mutex &StateLock()
{
    static std::mutex *s_pMutex = new std::mutex();
    return *s_pMutex;
}

CWaveHandle::CWaveHandle(bool bInput, void *hWave, const SWaveCallback &callback)
    : m_bInput(bInput), m_hWave(hWave), m_callback([&] {
          SWaveCallback message = callback;
          message.hWave = hWave;
          return message;
      }())
{
    m_vToSubmit.reserve(kInitialQueue);
}

void CWaveHandle::Attach(std::unique_ptr<IWaveDevice> device)
{
    std::lock_guard<std::mutex> call(m_mutexCall);
    m_pDevice = std::move(device);
}

void CWaveHandle::PostOpen()
{
    std::lock_guard<std::mutex> state(StateLock());
    m_bOpenPosted = true;
    PostLocked(m_bInput ? MM_WIM_OPEN : MM_WOM_OPEN, 0);
    // An input device lost while it was being opened announces its close only now, after
    // its open message.
    if (m_bLost)
        PostLocked(MM_WIM_CLOSE, 0);
}

// Output buffers always go to the device. Input buffers go only while it records, so that a
// stopped device keeps them queued and fills them once it is started again.
bool CWaveHandle::SubmitsLocked() const { return !m_bInput || (m_bStarted && !m_bLost); }

MMRESULT CWaveHandle::Queue(WAVEHDR *pHdr)
{
    std::lock_guard<std::mutex> call(m_mutexCall);
    SEntry entry;
    DWORD dwFlagsBefore = 0;
    {
        std::lock_guard<std::mutex> state(StateLock());
        if (m_bClosed)
            return MMSYSERR_INVALHANDLE;
        const DWORD dwFlags = LoadFlags(pHdr);
        if (!(dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        if (dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        if (!pHdr->lpData || pHdr->dwBufferLength == 0)
            return MMSYSERR_INVALPARAM;
        if (m_bInput)
            pHdr->dwBytesRecorded = 0;
        StoreFlags(pHdr, (dwFlags & ~WHDR_DONE) | WHDR_INQUEUE);
        entry = SEntry{pHdr, pHdr->lpData, pHdr->dwBufferLength, SubmitsLocked()};
        m_queue.PushBack(entry);
        dwFlagsBefore = dwFlags;
    }
    if (!entry.bSubmitted)
        return MMSYSERR_NOERROR;
    const MMRESULT result = m_pDevice->Submit(entry.pData, entry.dwLength);
    if (result != MMSYSERR_NOERROR) {
        // Refused: the header is as it was, prepared and not queued. It is still the newest
        // entry, since every queueing and every taking back holds the call lock, and the
        // device reports done only buffers that it took.
        std::lock_guard<std::mutex> state(StateLock());
        m_queue.PopBack();
        StoreFlags(pHdr, dwFlagsBefore);
    }
    return result;
}

MMRESULT CWaveHandle::Start()
{
    std::lock_guard<std::mutex> call(m_mutexCall);
    m_vToSubmit.clear();
    {
        std::lock_guard<std::mutex> state(StateLock());
        if (m_bClosed)
            return MMSYSERR_INVALHANDLE;
        if (m_bStarted || m_bLost)
            return MMSYSERR_NOERROR;
        m_bStarted = true;
        for (size_t i = 0; i < m_queue.Size(); ++i) {
            SEntry &entry = m_queue.At(i);
            if (!entry.bSubmitted) {
                entry.bSubmitted = true;
                m_vToSubmit.push_back(entry);
            }
        }
    }
    // The buffers waiting are handed over before recording starts, so that no sound is
    // dropped for want of a buffer.
    for (const SEntry &entry : m_vToSubmit)
        m_pDevice->Submit(entry.pData, entry.dwLength);
    if (!m_bBackendStarted) {
        m_bBackendStarted = true;
        m_pDevice->Start();
    }
    return MMSYSERR_NOERROR;
}

// Buffers the device finishes while it is being reset come back through OnBufferDone first;
// `settleLocked` sees what is left.
template <typename F>
MMRESULT CWaveHandle::TakeBack(bool bIfStarted, F settleLocked)
{
    std::lock_guard<std::mutex> call(m_mutexCall);
    {
        std::lock_guard<std::mutex> state(StateLock());
        if (m_bClosed)
            return MMSYSERR_INVALHANDLE;
        if (bIfStarted && !m_bStarted)
            return MMSYSERR_NOERROR;
        m_bStarted = false;
    }
    m_pDevice->Reset();
    std::lock_guard<std::mutex> state(StateLock());
    settleLocked();
    return MMSYSERR_NOERROR;
}

// The backend device has no pause of its own: stopping takes every buffer back from it, hands
// back the one being recorded and keeps the others queued here until the next start. What was
// recorded into the current buffer is not kept (it comes back with no bytes recorded).
MMRESULT CWaveHandle::Stop()
{
    return TakeBack(true, [this] {
        if (!m_queue.Empty() && m_queue.Front().bSubmitted)
            HandBackLocked(m_queue.PopFront(), 0);
        for (size_t i = 0; i < m_queue.Size(); ++i)
            m_queue.At(i).bSubmitted = false;
    });
}

// Every buffer comes back, whatever the device had done with it, in order.
MMRESULT CWaveHandle::Reset()
{
    return TakeBack(false, [this] {
        while (!m_queue.Empty())
            HandBackLocked(m_queue.PopFront(), 0);
    });
}

MMRESULT CWaveHandle::Close()
{
    std::lock_guard<std::mutex> call(m_mutexCall);
    {
        std::lock_guard<std::mutex> state(StateLock());
        if (m_bClosed)
            return MMSYSERR_INVALHANDLE;
        if (!m_queue.Empty())
            return WAVERR_STILLPLAYING;
    }
    // Asked without the state lock, which the backend's events take; m_mutexCall keeps every
    // other call of the application out meanwhile.
    if (const MMRESULT refused = m_pDevice->RefuseClose(); refused != MMSYSERR_NOERROR)
        return refused;
    {
        std::lock_guard<std::mutex> state(StateLock());
        m_bClosed = true;
    }
    // Every event of the device has come in once its destructor has returned, so the close
    // message is the device's last.
    m_pDevice.reset();
    std::lock_guard<std::mutex> state(StateLock());
    PostLocked(m_bInput ? MM_WIM_CLOSE : MM_WOM_CLOSE, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT CWaveHandle::SetVolume(DWORD dwVolume)
{
    std::lock_guard<std::mutex> call(m_mutexCall);
    {
        std::lock_guard<std::mutex> state(StateLock());
        if (m_bClosed)
            return MMSYSERR_INVALHANDLE;
    }
    const MMRESULT result = m_pDevice->SetVolume(dwVolume);
    if (result == MMSYSERR_NOERROR) {
        std::lock_guard<std::mutex> state(StateLock());
        m_dwVolume = dwVolume;
    }
    return result;
}

MMRESULT CWaveHandle::GetVolume(DWORD *pdwVolume)
{
    std::lock_guard<std::mutex> state(StateLock());
    if (m_bClosed)
        return MMSYSERR_INVALHANDLE;
    *pdwVolume = m_dwVolume;
    return MMSYSERR_NOERROR;
}

void CWaveHandle::OnBufferDone(DWORD bytes)
{
    std::lock_guard<std::mutex> state(StateLock());
    // While an output loss waits to be handled, the lost buffers and any written since all go
    // back together, in order, when it is; a lost input device has stopped recording.
    if (m_bLossPending || (m_bInput && m_bLost))
        return;
    if (m_queue.Empty() || !m_queue.Front().bSubmitted)
        return;
    HandBackLocked(m_queue.PopFront(), bytes);
}

void CWaveHandle::OnDeviceLost()
{
    std::lock_guard<std::mutex> state(StateLock());
    if (m_bClosed)
        return;
    if (m_bInput) {
        if (m_bLost)
            return;
        m_bLost = true;
        if (m_bOpenPosted)
            PostLocked(MM_WIM_CLOSE, 0);
        return;
    }
    // Handing the buffers back needs a Reset of the backend device, which must not be called
    // from the backend's own event, and which settles whether a buffer submitted at the moment
    // of the loss was lost or not: after it, none is left with the backend. The dispatcher
    // does it in turn with the messages already queued.
    if (m_bLossPending)
        return;
    m_bLossPending = true;
    CCallbackDispatcher::Instance().PostTask(shared_from_this());
}

void CWaveHandle::RunTask()
{
    // A loss is rare; the messages are collected and delivered from here so they follow every
    // message the device queued before the loss and precede any queued after.
    std::vector<SWaveCallback> vMessages;
    {
        std::lock_guard<std::mutex> call(m_mutexCall);
        if (m_pDevice)
            m_pDevice->Reset();
        std::lock_guard<std::mutex> state(StateLock());
        m_bLossPending = false;
        while (!m_queue.Empty()) {
            const SEntry entry = m_queue.PopFront();
            MarkDoneLocked(entry, 0);
            vMessages.push_back(Message(MM_WOM_DONE, reinterpret_cast<DWORD_PTR>(entry.pHdr)));
        }
    }
    for (const SWaveCallback &message : vMessages)
        message.Call();
}

void CWaveHandle::MarkDoneLocked(const SEntry &entry, DWORD dwBytes)
{
    WAVEHDR *pHdr = entry.pHdr;
    if (m_bInput)
        pHdr->dwBytesRecorded = std::min(dwBytes, entry.dwLength);
    StoreFlags(pHdr, (LoadFlags(pHdr) & ~WHDR_INQUEUE) | WHDR_DONE);
}

void CWaveHandle::HandBackLocked(const SEntry &entry, DWORD dwBytes)
{
    MarkDoneLocked(entry, dwBytes);
    PostLocked(m_bInput ? MM_WIM_DATA : MM_WOM_DONE, reinterpret_cast<DWORD_PTR>(entry.pHdr));
}

SWaveCallback CWaveHandle::Message(UINT uMsg, DWORD_PTR dwParam1) const
{
    SWaveCallback message = m_callback;
    message.uMsg = uMsg;
    message.dwParam1 = dwParam1;
    return message;
}

void CWaveHandle::PostLocked(UINT uMsg, DWORD_PTR dwParam1)
{
    if (m_callback.pfnIn || m_callback.pfnOut)
        CCallbackDispatcher::Instance().Post(Message(uMsg, dwParam1));
}

} // namespace zrwave
