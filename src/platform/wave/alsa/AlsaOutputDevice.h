// One output device: a playback PCM that plays the submitted buffers in order, each done once
// its last frame has been written to the device (which then holds at most its 40 ms buffer of
// it). The volume is applied here, on the samples, as they are written.
//
// The device runs dry when the producer gives nothing more; that stops it quietly (counted as
// a drain), and the next buffer starts it again. Running dry while buffers wait is an underrun
// of ours: counted, reported, recovered, and the rest plays on. When the device goes away it
// reports the loss, and looks for the device again every so often, under the same object; in
// between, buffers are let pass at the pace they would have played, so a producer neither
// stalls nor runs ahead.
#pragma once

#include <stdint.h>

#include <vector>

#include "AlsaDevice.h"

namespace zrwave {

class CAlsaOutputDevice final : public CAlsaDevice {
public:
    CAlsaOutputDevice(std::string name, IWaveDeviceEvents *pEvents);
    ~CAlsaOutputDevice() override;

    // 0, or alsa-lib's negative errno of the failed open. With `bWaitIfAbsent` a device that
    // does not open (one that has opened before in this process) is no failure: the device
    // starts as one that was lost, and plays once it comes back.
    int Open(bool bWaitIfAbsent);

    void Start() override {}
    MMRESULT Submit(char *data, DWORD length) override;
    void Reset() override;
    MMRESULT SetVolume(DWORD volume) override;

private:
    struct SBuffer {
        const char *pData = nullptr;
        DWORD dwLength = 0;   // as submitted
        DWORD dwFrames = 0;   // whole frames of it; a trailing part frame is not played
        DWORD dwWritten = 0;  // frames written to the device (or let pass while it is away)
    };

    void ServiceLocked(std::unique_lock<std::mutex> &lock, unsigned short nRevents) override;
    bool WantsPcmLocked() const override;
    int TimeoutMsLocked(Clock::time_point tNow) const override;
    void OnPcmLostLocked() override;

    // Writes what the device has room for, then reports the buffers written completely.
    void PumpLocked();
    // Copies up to `nFrames` of the queued sound into the scratch buffer, at the volume.
    snd_pcm_uframes_t FillLocked(snd_pcm_uframes_t nFrames);
    void AdvanceLocked(snd_pcm_uframes_t nFrames);
    // While the device is away: completes the buffers whose playing time has passed, and
    // looks for the device again.
    void PaceLocked(Clock::time_point tNow);
    void TryReopenLocked(std::unique_lock<std::mutex> &lock);

    // Under m_mutex.
    CZRRingT<SBuffer> m_buffers{kInitialQueue};
    std::vector<int16_t> m_vScratch; // one device buffer, allocated at open
    uint32_t m_nLevel = 0xFFFF;      // linear gain, 0xFFFF unity
    // Every frame given has been written: the device will run dry unless more comes, and a
    // stop then is the producer's, not ours.
    bool m_bDry = true;
    bool m_bLost = false;
    Clock::time_point m_tPaceDue;   // when the oldest buffer has passed, while lost
    bool m_bPacing = false;
    Clock::time_point m_tReopenDue;
};

} // namespace zrwave
