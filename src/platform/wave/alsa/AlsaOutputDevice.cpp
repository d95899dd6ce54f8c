#include "AlsaOutputDevice.h"

#include <string.h>

#include <algorithm>

#include "ZRBase/ZRPrintf.h"

namespace zrwave {

namespace {

constexpr DWORD kFrameBytes = 2;
constexpr unsigned kRate = 8000;

std::chrono::microseconds PlayingTime(DWORD dwFrames)
{
    return std::chrono::microseconds(static_cast<int64_t>(dwFrames) * 1000000 / kRate);
}

// The wave API's volume word: left level in the low word, right in the high one, each a linear
// gain of 0..0xFFFF. The device is mono, so it gets their mean.
uint32_t Level(DWORD volume) { return (static_cast<uint32_t>(LOWORD(volume)) + HIWORD(volume)) / 2; }

} // namespace

CAlsaOutputDevice::CAlsaOutputDevice(std::string name, IWaveDeviceEvents *pEvents)
    : CAlsaDevice(std::move(name), false, pEvents)
{
}

CAlsaOutputDevice::~CAlsaOutputDevice() { StopThread(); }

int CAlsaOutputDevice::Open(bool bWaitIfAbsent)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const int nError = OpenPcm();
    if (nError < 0 && !bWaitIfAbsent)
        return nError;
    if (nError < 0) {
        // Away for a while: a device that lost it, with nothing to hand back.
        m_bLost = true;
        m_tReopenDue = Clock::now() + std::chrono::milliseconds(kReopenRetryMs);
    } else {
        m_vScratch.resize(m_pcm.BufferFrames());
    }
    lock.unlock();
    return StartThread() ? 0 : -ENOMEM;
}

// Never refused: while the device is away the buffer passes at its pace. A thread that watches
// the device already (it has buffers to write, or waits for room) writes this one when the
// device has room: woken now, it would find none. Only an idle thread is woken.
MMRESULT CAlsaOutputDevice::Submit(char *data, DWORD length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool bWatched = WantsPcmLocked();
    m_buffers.PushBack(SBuffer{data, length, length / kFrameBytes, 0});
    const Clock::time_point tNow = Clock::now();
    if (m_nCatchUp > 0 && tNow - std::max(m_tGivenBack, m_tSubmitted) > std::chrono::milliseconds(kBacklogGapMs))
        m_nCatchUp = 0; // the producer hands in at its own pace again
    m_tSubmitted = tNow;
    // The device holds all it has room for: this buffer waits from now.
    if (m_bFull && !Blocked())
        m_tBlocked = tNow;
    if (m_bLost && !m_bPacing) {
        m_bPacing = true;
        m_tPaceDue = tNow + PlayingTime(m_buffers.Front().dwFrames);
    }
    if (!bWatched || m_bLost)
        Wake();
    return MMSYSERR_NOERROR;
}

// What the device still holds of abandoned buffers goes with them, so playback stops now
// rather than up to a buffer's length later.
void CAlsaOutputDevice::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearLocked();
    if (m_pcm.IsOpen()) {
        Alsa().snd_pcm_drop(m_pcm.Get());
        Alsa().snd_pcm_prepare(m_pcm.Get());
    }
}

// The gain is applied as samples are written, so a change is heard within the device's buffer.
MMRESULT CAlsaOutputDevice::SetVolume(DWORD volume)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nLevel = Level(volume);
    return MMSYSERR_NOERROR;
}

// Also while nothing waits, as long as the device had no room when the thread last looked: the
// next buffer then needs no wake, and the thread that looks again when room comes stops
// watching, rather than being woken by a device that has room and nothing to play.
bool CAlsaOutputDevice::WantsPcmLocked() const { return !m_bLost && (!m_buffers.Empty() || m_bFull); }

// While sound waits for a full device, the thread looks again once the stall time has passed,
// if the device has not woken it by then: a device that still has no room then has taken
// nothing meanwhile (only this thread writes to it), which is a stall.
int CAlsaOutputDevice::TimeoutMsLocked(Clock::time_point tNow) const
{
    Clock::time_point tDue;
    if (!m_bLost) {
        if (!m_bFull || !Blocked() || m_bStalled)
            return -1;
        tDue = m_tBlocked + std::chrono::milliseconds(kStallMs);
    } else {
        tDue = m_tReopenDue;
        if (m_bPacing)
            tDue = std::min(tDue, m_tPaceDue);
    }
    if (tDue <= tNow)
        return 0;
    // Rounded up, so that the thread does not wake just before the moment and sleep again.
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(tDue - tNow).count()) + 1;
}

void CAlsaOutputDevice::ServiceLocked(std::unique_lock<std::mutex> &lock, unsigned short)
{
    if (m_bLost) {
        PaceLocked(Clock::now());
        TryReopenLocked(lock);
        if (m_bLost)
            return;
    }
    PumpLocked();
}

void CAlsaOutputDevice::PumpLocked()
{
    const Clock::time_point tNow = Clock::now();
    const auto stallTime = std::chrono::milliseconds(kStallMs);
    // A device that was suspended took nothing meanwhile.
    if (m_bSuspendSeen && !SuspendedLocked()) {
        m_bSuspendSeen = false;
        m_bStalled = Blocked() && tNow - m_tBlocked >= stallTime;
    }
    // Seen to have taken nothing (TimeoutMsLocked), it has room again, or has run dry, which a
    // device that stalled usually has by now too (a server that resumes plays out what it held
    // at once): that is part of the stall, no underrun of ours. A thread that was late (held
    // up, not scheduled) saw no such thing: the device played on, and the underrun that its
    // lateness caused is its own.
    const bool bStalled = m_bStalled && !DeviceFullLocked();
    if (bStalled)
        OnStallLocked(tNow - m_tBlocked, tNow);
    // A few recoveries at most in one turn: a device that fails again at once is not spun on.
    int nRecoveries = 0;
    bool bWrote = false;
    m_bFull = false;
    while (m_pcm.IsOpen() && !m_buffers.Empty()) {
        const snd_pcm_sframes_t nAvail = Alsa().snd_pcm_avail_update(m_pcm.Get());
        if (NoRoom(nAvail)) {
            m_bFull = true;
            if (Blocked() && tNow - m_tBlocked >= stallTime)
                m_bStalled = true;
            break;
        }
        snd_pcm_sframes_t nWritten = nAvail;
        if (nAvail > 0) {
            CatchUpLocked(tNow);
            if (m_buffers.Empty())
                break;
            const snd_pcm_uframes_t nFilled = FillLocked(static_cast<snd_pcm_uframes_t>(nAvail));
            if (nFilled == 0) {
                // Only part frames left: nothing to play, but the buffers are done.
                AdvanceLocked(0);
                continue;
            }
            nWritten = Alsa().snd_pcm_writei(m_pcm.Get(), m_vScratch.data(), nFilled);
        }
        if (nWritten == -EAGAIN || nWritten == 0) {
            m_bFull = true;
            break;
        }
        if (nWritten < 0) {
            // Ran dry: ours if frames were waiting when it did, else the producer's pause.
            const bool bOurs = !m_bDry;
            const int nError = static_cast<int>(nWritten);
            if (++nRecoveries > 3)
                break; // again on the next wake
            // A device that ran dry took all it had: it was late, not stalled. One that was
            // suspended takes nothing until it resumes, and the sound waits from now.
            if (nError != -ESTRPIPE) {
                m_tBlocked = {};
            } else {
                m_bSuspendSeen = true;
                if (!Blocked())
                    m_tBlocked = tNow;
            }
            unsigned long ZRWaveAlsaStats::*pXruns = bOurs ? &ZRWaveAlsaStats::underruns : &ZRWaveAlsaStats::drains;
            const int nFailure = RecoverLocked(nError, bStalled ? nullptr : pXruns, "underrun, recovered", !bOurs);
            if (nFailure < 0) {
                DropPcmLocked(nFailure);
                return;
            }
            m_bDry = true; // what follows starts the device again, like a first write
            if (SuspendedLocked())
                break; // asked to resume again by the thread
            continue;
        }
        AdvanceLocked(static_cast<snd_pcm_uframes_t>(nWritten));
        bWrote = true;
        // Written into a running device that had sound queued: from here a stop is ours.
        m_bDry = m_buffers.Empty();
    }
    if (!m_buffers.Empty()) {
        // What is left waits from now, or from when it began to wait if the device took none.
        if (bWrote || !Blocked())
            m_tBlocked = tNow;
        return;
    }
    m_bDry = true;
    m_tBlocked = {};
    // Nothing left to write: whether the device has room says whether the thread watches it
    // for the next buffer (WantsPcmLocked).
    if (!m_bFull && m_pcm.IsOpen() && !SuspendedLocked())
        m_bFull = DeviceFullLocked();
}

bool CAlsaOutputDevice::NoRoom(snd_pcm_sframes_t nAvail) const
{
    return nAvail >= 0 && nAvail < static_cast<snd_pcm_sframes_t>(m_pcm.PeriodFrames()) &&
           Alsa().snd_pcm_state(m_pcm.Get()) == SND_PCM_STATE_RUNNING;
}

bool CAlsaOutputDevice::DeviceFullLocked() const
{
    return m_pcm.IsOpen() && NoRoom(Alsa().snd_pcm_avail_update(m_pcm.Get()));
}

// At most as much as piled up meanwhile may go: a producer in real time handed in no more than
// that, and one that hands in faster loses no more than the stall lost.
void CAlsaOutputDevice::OnStallLocked(Clock::duration stalled, Clock::time_point tNow)
{
    const auto usStalled = std::chrono::duration_cast<std::chrono::microseconds>(stalled).count();
    m_nCatchUp = static_cast<snd_pcm_uframes_t>(usStalled * kRate / 1000000);
    m_tGivenBack = tNow;
    m_tBlocked = {};
    m_bStalled = false;
    ReportLocked("took no sound for a while; what waited is dropped", CountLocked(&ZRWaveAlsaStats::stalls));
}

// Everything that waits is dropped, not only what the device has room for now: kept, the newest
// bit of each buffer handed in would play between the cuts as a stutter. What the device holds
// still plays (at most its 40 ms), then the sound of the moment.
void CAlsaOutputDevice::CatchUpLocked(Clock::time_point tNow)
{
    if (m_nCatchUp == 0)
        return;
    snd_pcm_uframes_t nWaiting = 0;
    for (size_t i = 0; i < m_buffers.Size(); ++i)
        nWaiting += m_buffers.At(i).dwFrames - m_buffers.At(i).dwWritten;
    const snd_pcm_uframes_t nDrop = std::min(nWaiting, m_nCatchUp);
    if (nDrop == 0)
        return;
    m_nCatchUp -= nDrop;
    CountDroppedLocked(nDrop);
    // Given back here, as if written: the producer refills them at once.
    const size_t nBefore = m_buffers.Size();
    AdvanceLocked(nDrop);
    if (m_buffers.Size() < nBefore)
        m_tGivenBack = tNow;
}

snd_pcm_uframes_t CAlsaOutputDevice::FillLocked(snd_pcm_uframes_t nFrames)
{
    nFrames = std::min<snd_pcm_uframes_t>(nFrames, m_vScratch.size());
    snd_pcm_uframes_t nFilled = 0;
    for (size_t i = 0; i < m_buffers.Size() && nFilled < nFrames; ++i) {
        const SBuffer &buffer = m_buffers.At(i);
        const snd_pcm_uframes_t nCopy = std::min<snd_pcm_uframes_t>(nFrames - nFilled, buffer.dwFrames - buffer.dwWritten);
        int16_t *pDst = m_vScratch.data() + nFilled;
        const char *pSrc = buffer.pData + static_cast<size_t>(buffer.dwWritten) * kFrameBytes;
        memcpy(pDst, pSrc, nCopy * kFrameBytes);
        // Unity passes the samples unchanged; below it each is scaled towards zero.
        if (m_nLevel != 0xFFFF) {
            for (snd_pcm_uframes_t k = 0; k < nCopy; ++k)
                pDst[k] = static_cast<int16_t>(static_cast<int32_t>(pDst[k]) * static_cast<int32_t>(m_nLevel) / 0xFFFF);
        }
        nFilled += nCopy;
    }
    return nFilled;
}

void CAlsaOutputDevice::AdvanceLocked(snd_pcm_uframes_t nFrames)
{
    while (!m_buffers.Empty()) {
        SBuffer &buffer = m_buffers.Front();
        const snd_pcm_uframes_t nStep = std::min<snd_pcm_uframes_t>(nFrames, buffer.dwFrames - buffer.dwWritten);
        buffer.dwWritten += static_cast<DWORD>(nStep);
        nFrames -= nStep;
        if (buffer.dwWritten < buffer.dwFrames)
            break;
        const DWORD dwLength = m_buffers.PopFront().dwLength;
        m_pEvents->OnBufferDone(dwLength);
    }
}

void CAlsaOutputDevice::ClearLocked()
{
    m_buffers.Clear();
    ForgetDeviceStateLocked();
    m_nCatchUp = 0;
}

void CAlsaOutputDevice::ForgetDeviceStateLocked()
{
    m_bPacing = false;
    m_bDry = true;
    m_bFull = false;
    m_tBlocked = {};
    m_bStalled = false;
    m_bSuspendSeen = false;
}

void CAlsaOutputDevice::OnPcmLostLocked()
{
    m_bLost = true;
    ClearLocked();
    m_tReopenDue = Clock::now() + std::chrono::milliseconds(kReopenRetryMs);
    m_pEvents->OnDeviceLost();
}

void CAlsaOutputDevice::PaceLocked(Clock::time_point tNow)
{
    while (m_bPacing && tNow >= m_tPaceDue) {
        const DWORD dwLength = m_buffers.PopFront().dwLength;
        m_bPacing = !m_buffers.Empty();
        if (m_bPacing)
            m_tPaceDue += PlayingTime(m_buffers.Front().dwFrames);
        m_pEvents->OnBufferDone(dwLength);
    }
}

// The open goes on without the lock: a plugin may take long (the pulse PCM waits for a hung
// server's answer), and the front's calls must not wait for it. Buffers waiting at the moment
// the device comes back play on it; the one being let pass plays whole (nothing of a buffer
// is written while the device is away).
void CAlsaOutputDevice::TryReopenLocked(std::unique_lock<std::mutex> &lock)
{
    if (Clock::now() < m_tReopenDue)
        return;
    CAlsaPcm pcm;
    lock.unlock();
    const int nError = OpenPcm(pcm);
    lock.lock();
    if (nError < 0) {
        m_tReopenDue = Clock::now() + std::chrono::milliseconds(kReopenRetryMs);
        return;
    }
    m_pcm.Swap(pcm);
    m_vScratch.resize(m_pcm.BufferFrames());
    m_bLost = false;
    ForgetDeviceStateLocked();
    CountLocked(&ZRWaveAlsaStats::reopens);
    ZRPrintf("ZRAudio: ALSA playback device \"%s\" is back\n", m_name.c_str());
}

} // namespace zrwave
