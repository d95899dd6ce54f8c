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

// Never refused: while the device is away the buffer passes at its pace.
MMRESULT CAlsaOutputDevice::Submit(char *data, DWORD length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool bWasIdle = m_buffers.Empty();
    m_buffers.PushBack(SBuffer{data, length, length / kFrameBytes, 0});
    if (m_bLost && !m_bPacing) {
        m_bPacing = true;
        m_tPaceDue = Clock::now() + PlayingTime(m_buffers.Front().dwFrames);
    }
    // A thread with buffers to write polls the device already and writes this one when the
    // device has room: waking it now would find none.
    if (bWasIdle || m_bLost)
        Wake();
    return MMSYSERR_NOERROR;
}

// What the device still holds of abandoned buffers goes with them, so playback stops now
// rather than up to a buffer's length later.
void CAlsaOutputDevice::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffers.Clear();
    m_bPacing = false;
    m_bDry = true;
    if (m_pcm.IsOpen()) {
        snd_pcm_drop(m_pcm.Get());
        snd_pcm_prepare(m_pcm.Get());
    }
}

// The gain is applied as samples are written, so a change is heard within the device's buffer.
MMRESULT CAlsaOutputDevice::SetVolume(DWORD volume)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nLevel = Level(volume);
    return MMSYSERR_NOERROR;
}

bool CAlsaOutputDevice::WantsPcmLocked() const { return !m_bLost && !m_buffers.Empty(); }

int CAlsaOutputDevice::TimeoutMsLocked(Clock::time_point tNow) const
{
    if (!m_bLost)
        return -1;
    Clock::time_point tDue = m_tReopenDue;
    if (m_bPacing)
        tDue = std::min(tDue, m_tPaceDue);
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
    // A few recoveries at most in one turn: a device that fails again at once is not spun on.
    int nRecoveries = 0;
    while (m_pcm.IsOpen() && !m_buffers.Empty()) {
        snd_pcm_sframes_t nAvail = snd_pcm_avail_update(m_pcm.Get());
        if (nAvail >= 0 && nAvail < static_cast<snd_pcm_sframes_t>(m_pcm.PeriodFrames()) &&
            snd_pcm_state(m_pcm.Get()) == SND_PCM_STATE_RUNNING)
            break;
        snd_pcm_sframes_t nWritten = nAvail;
        if (nAvail > 0) {
            const snd_pcm_uframes_t nFilled = FillLocked(static_cast<snd_pcm_uframes_t>(nAvail));
            if (nFilled == 0) {
                // Only part frames left: nothing to play, but the buffers are done.
                AdvanceLocked(0);
                continue;
            }
            nWritten = snd_pcm_writei(m_pcm.Get(), m_vScratch.data(), nFilled);
        }
        if (nWritten == -EAGAIN || nWritten == 0)
            break;
        if (nWritten < 0) {
            // Ran dry: ours if frames were waiting when it did, else the producer's pause.
            const bool bOurs = !m_bDry;
            const int nError = static_cast<int>(nWritten);
            if (++nRecoveries > 3)
                break; // again on the next wake
            const int nFailure = RecoverLocked(nError, bOurs ? &ZRWaveAlsaStats::underruns : &ZRWaveAlsaStats::drains,
                                               "underrun, recovered", !bOurs);
            if (nFailure < 0) {
                DropPcmLocked(nFailure);
                return;
            }
            m_bDry = true; // what follows starts the device again, like a first write
            continue;
        }
        AdvanceLocked(static_cast<snd_pcm_uframes_t>(nWritten));
        // Written into a running device that had sound queued: from here a stop is ours.
        m_bDry = m_buffers.Empty();
    }
    if (m_buffers.Empty())
        m_bDry = true;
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

void CAlsaOutputDevice::OnPcmLostLocked()
{
    m_bLost = true;
    m_buffers.Clear();
    m_bPacing = false;
    m_bDry = true;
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
    m_bPacing = false;
    m_bDry = true;
    CountLocked(&ZRWaveAlsaStats::reopens);
    ZRPrintf("ZRAudio: ALSA playback device \"%s\" is back\n", m_name.c_str());
}

} // namespace zrwave
