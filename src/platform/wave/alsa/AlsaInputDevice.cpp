#include "AlsaInputDevice.h"

#include <algorithm>

namespace zrwave {

CAlsaInputDevice::CAlsaInputDevice(std::string name, IWaveDeviceEvents *pEvents)
    : CAlsaDevice(std::move(name), true, pEvents)
{
}

CAlsaInputDevice::~CAlsaInputDevice() { StopThread(); }

int CAlsaInputDevice::Open()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const int nError = OpenPcm();
    if (nError < 0)
        return nError;
    m_vDiscard.resize(m_pcm.PeriodFrames());
    lock.unlock();
    return StartThread() ? 0 : -ENOMEM;
}

void CAlsaInputDevice::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bLost || !m_pcm.IsOpen())
        return;
    const int nError = Alsa().snd_pcm_start(m_pcm.Get());
    if (nError < 0) {
        DropPcmLocked(nError);
        return;
    }
    m_bStarted = true;
    Wake();
}

MMRESULT CAlsaInputDevice::Submit(char *data, DWORD length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bLost)
        m_buffers.PushBack(SBuffer{data, length / 2, 0});
    return MMSYSERR_NOERROR;
}

// Recording goes on: the next buffers fill from the sound of the moment they are submitted.
void CAlsaInputDevice::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffers.Clear();
}

void CAlsaInputDevice::ServiceLocked(std::unique_lock<std::mutex> &, unsigned short)
{
    if (!WantsPcmLocked())
        return;
    // A few recoveries at most in one turn, a device that fails again at once is not spun on;
    // and a buffer's worth of frames at most, so that a device that always has more (a
    // plugin reading a file) still lets the front's calls in between.
    int nRecoveries = 0;
    snd_pcm_uframes_t nBudget = m_pcm.BufferFrames();
    while (m_pcm.IsOpen() && nBudget > 0) {
        // Buffers of no whole frame are done at once, empty.
        while (!m_buffers.Empty() && m_buffers.Front().dwFrames == 0) {
            m_buffers.PopFront();
            m_pEvents->OnBufferDone(0);
        }
        snd_pcm_sframes_t nRead = Alsa().snd_pcm_avail_update(m_pcm.Get());
        if (nRead > 0) {
            const auto nAvail = static_cast<snd_pcm_uframes_t>(nRead);
            if (m_buffers.Empty()) {
                nRead = Alsa().snd_pcm_readi(m_pcm.Get(), m_vDiscard.data(),
                                             std::min<snd_pcm_uframes_t>(nAvail, m_vDiscard.size()));
            } else {
                SBuffer &buffer = m_buffers.Front();
                nRead = Alsa().snd_pcm_readi(m_pcm.Get(), buffer.pData + static_cast<size_t>(buffer.dwFilled) * 2,
                                             std::min<snd_pcm_uframes_t>(nAvail, buffer.dwFrames - buffer.dwFilled));
            }
        }
        if (nRead == 0 || nRead == -EAGAIN)
            return;
        if (nRead > 0)
            nBudget -= std::min(nBudget, static_cast<snd_pcm_uframes_t>(nRead));
        if (nRead < 0) {
            const int nError = static_cast<int>(nRead);
            if (++nRecoveries > 3)
                return; // again on the next wake
            const int nFailure = RecoverLocked(nError, &ZRWaveAlsaStats::overruns, "overrun, recovered", false);
            if (nFailure < 0)
                DropPcmLocked(nFailure);
            continue;
        }
        if (m_buffers.Empty())
            continue;
        SBuffer &buffer = m_buffers.Front();
        buffer.dwFilled += static_cast<DWORD>(nRead);
        if (buffer.dwFilled == buffer.dwFrames) {
            const DWORD dwFilled = m_buffers.PopFront().dwFilled;
            m_pEvents->OnBufferDone(dwFilled * 2);
        }
    }
}

void CAlsaInputDevice::OnPcmLostLocked()
{
    m_bLost = true;
    m_buffers.Clear();
    m_pEvents->OnDeviceLost();
}

} // namespace zrwave
