#include "AlsaPcm.h"

#include <alloca.h>
#include <string.h>

#include <utility>

namespace zrwave {

// Why these sizes, at 8000 Hz where a frame is 125 us:
// - The period, 10 ms, is how often the device's thread wakes: 100 wakes a second per device.
//   A shorter one buys no latency the module can use (it hands playback 60 ms buffers and
//   takes capture in 60 ms buffers) and costs wakes; a longer one would delay every buffer's
//   return by up to a period.
// - Playback keeps 4 periods, 40 ms, in the device: the latency it adds, and the margin for a
//   thread woken late. It writes whenever a period is free, so it may wake up to 30 ms late
//   before the device runs dry; a time-shared thread on a loaded machine is late by a few
//   milliseconds, rarely by tens. Less would leave a scheduling hiccup audible, more would
//   only add delay.
// - Capture keeps 20 periods, 200 ms: what is recorded waits in the device until it is read,
//   so a larger buffer costs no latency, only memory, and lets the thread be late by up to
//   190 ms before sound is lost to an overrun.
int CAlsaPcm::Open(const std::string &name, bool bInput, unsigned nRate)
{
    Close();
    const SAlsaLib &alsa = Alsa();
    int nError = alsa.snd_pcm_open(&m_pPcm, name.c_str(), bInput ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                                   SND_PCM_NONBLOCK);
    if (nError < 0) {
        m_pPcm = nullptr;
        return nError;
    }
    nError = SetParams(bInput, nRate);
    if (nError == 0) {
        const int nCount = alsa.snd_pcm_poll_descriptors_count(m_pPcm);
        if (nCount <= 0 || nCount > kMaxPollFds)
            nError = -EINVAL;
        else
            m_nFds = alsa.snd_pcm_poll_descriptors(m_pPcm, m_fds, static_cast<unsigned>(nCount));
    }
    if (nError < 0)
        Close();
    return nError;
}

int CAlsaPcm::SetParams(bool bInput, unsigned nRate)
{
    const SAlsaLib &alsa = Alsa();
    // As snd_pcm_hw_params_alloca does it, with the loaded library's size: zeroed, on the stack.
    auto *pHw = static_cast<snd_pcm_hw_params_t *>(alloca(alsa.snd_pcm_hw_params_sizeof()));
    memset(pHw, 0, alsa.snd_pcm_hw_params_sizeof());
    int nError = alsa.snd_pcm_hw_params_any(m_pPcm, pHw);
    if (nError < 0)
        return nError;
    // Our format exactly: a device that cannot take it fails here, and "plughw:" or "default"
    // convert for one that cannot.
    unsigned nExactRate = nRate;
    if (alsa.snd_pcm_hw_params_set_access(m_pPcm, pHw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        alsa.snd_pcm_hw_params_set_format(m_pPcm, pHw, SND_PCM_FORMAT_S16_LE) < 0 ||
        alsa.snd_pcm_hw_params_set_channels(m_pPcm, pHw, 1) < 0 ||
        alsa.snd_pcm_hw_params_set_rate_near(m_pPcm, pHw, &nExactRate, nullptr) < 0 || nExactRate != nRate)
        return -EINVAL;
    m_nPeriod = kPeriodFrames;
    m_nBuffer = kPeriodFrames * (bInput ? kCapturePeriods : kPlaybackPeriods);
    int nDir = 0;
    // The nearest the device allows: a card may have its own steps.
    if (alsa.snd_pcm_hw_params_set_period_size_near(m_pPcm, pHw, &m_nPeriod, &nDir) < 0 ||
        alsa.snd_pcm_hw_params_set_buffer_size_near(m_pPcm, pHw, &m_nBuffer) < 0)
        return -EINVAL;
    nError = alsa.snd_pcm_hw_params(m_pPcm, pHw);
    if (nError < 0)
        return nError;
    alsa.snd_pcm_hw_params_get_period_size(pHw, &m_nPeriod, &nDir);
    alsa.snd_pcm_hw_params_get_buffer_size(pHw, &m_nBuffer);

    auto *pSw = static_cast<snd_pcm_sw_params_t *>(alloca(alsa.snd_pcm_sw_params_sizeof()));
    memset(pSw, 0, alsa.snd_pcm_sw_params_sizeof());
    if ((nError = alsa.snd_pcm_sw_params_current(m_pPcm, pSw)) < 0)
        return nError;
    // Woken when a period is free to write or recorded to read.
    alsa.snd_pcm_sw_params_set_avail_min(m_pPcm, pSw, m_nPeriod);
    // Playback starts with its first frame, as soon as there is something to play; capture is
    // started explicitly when the front starts recording.
    alsa.snd_pcm_sw_params_set_start_threshold(m_pPcm, pSw, bInput ? m_nBuffer * 2 : 1);
    // The device stops when it runs dry (an underrun, or the producer's silence) rather than
    // play stale samples round the ring; what is written next starts it again.
    alsa.snd_pcm_sw_params_set_stop_threshold(m_pPcm, pSw, m_nBuffer);
    return alsa.snd_pcm_sw_params(m_pPcm, pSw);
}

void CAlsaPcm::Close()
{
    if (!m_pPcm)
        return;
    Alsa().snd_pcm_close(m_pPcm);
    m_pPcm = nullptr;
    m_nFds = 0;
}

void CAlsaPcm::Swap(CAlsaPcm &other)
{
    std::swap(m_pPcm, other.m_pPcm);
    std::swap(m_nPeriod, other.m_nPeriod);
    std::swap(m_nBuffer, other.m_nBuffer);
    std::swap(m_fds, other.m_fds);
    std::swap(m_nFds, other.m_nFds);
}

unsigned short CAlsaPcm::Revents(pollfd *pFds)
{
    unsigned short nRevents = 0;
    if (Alsa().snd_pcm_poll_descriptors_revents(m_pPcm, pFds, static_cast<unsigned>(m_nFds), &nRevents) < 0)
        return POLLERR;
    return nRevents;
}

} // namespace zrwave
