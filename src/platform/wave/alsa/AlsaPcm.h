// One ALSA PCM opened the way every device of this backend runs it: non-blocking, interleaved
// reads or writes, 8000 Hz 16-bit mono, a 10 ms period, and a buffer of a few periods for
// playback or of many for capture (see AlsaPcm.cpp for why these sizes).
#pragma once

#include <poll.h>

#include <string>

#include "AlsaLib.h"

namespace zrwave {

class CAlsaPcm {
public:
    // One period: the device wakes its thread once per period of sound played or recorded.
    static constexpr snd_pcm_uframes_t kPeriodFrames = 80; // 10 ms
    static constexpr snd_pcm_uframes_t kPlaybackPeriods = 4;
    static constexpr snd_pcm_uframes_t kCapturePeriods = 20;
    // Descriptors a PCM polls on: one for a sound card, one or two for the plugins.
    static constexpr int kMaxPollFds = 8;

    CAlsaPcm() = default;
    ~CAlsaPcm() { Close(); }
    CAlsaPcm(const CAlsaPcm &) = delete;
    CAlsaPcm &operator=(const CAlsaPcm &) = delete;

    // Opens `name` and sets the parameters; 0 or a negative errno as alsa-lib gives it. The
    // hardware parameters failing (the device cannot run at our format) is -EINVAL.
    int Open(const std::string &name, bool bInput, unsigned nRate);
    void Close();
    // Exchanges the two PCMs, as they are.
    void Swap(CAlsaPcm &other);
    bool IsOpen() const { return m_pPcm != nullptr; }
    snd_pcm_t *Get() const { return m_pPcm; }

    snd_pcm_uframes_t PeriodFrames() const { return m_nPeriod; }
    snd_pcm_uframes_t BufferFrames() const { return m_nBuffer; }

    // The PCM's descriptors, filled at open: poll them with the events they were given.
    pollfd *PollFds() { return m_fds; }
    int PollCount() const { return m_nFds; }
    // What the polled descriptors say about the PCM (POLLIN, POLLOUT, POLLERR), as alsa-lib
    // reads them: a plugin's descriptor is not the PCM's own readiness.
    unsigned short Revents(pollfd *pFds);

private:
    int SetParams(bool bInput, unsigned nRate);

    snd_pcm_t *m_pPcm = nullptr;
    snd_pcm_uframes_t m_nPeriod = 0;
    snd_pcm_uframes_t m_nBuffer = 0;
    pollfd m_fds[kMaxPollFds] = {};
    int m_nFds = 0;
};

} // namespace zrwave
