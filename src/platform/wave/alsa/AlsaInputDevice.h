// One input device: a capture PCM that fills the submitted buffers in order, each reported
// once full. Sound recorded while no buffer is queued is read and dropped, as a sound card
// drops it, so that the device never overruns for want of a buffer; an overrun is then always
// ours (the thread was late to read), and is counted, reported and recovered. When the device
// goes away it reports the loss and records no more: the front closes it, and the module opens
// a new one.
#pragma once

#include <stdint.h>

#include <vector>

#include "AlsaDevice.h"

namespace zrwave {

class CAlsaInputDevice final : public CAlsaDevice {
public:
    CAlsaInputDevice(std::string name, IWaveDeviceEvents *pEvents);
    ~CAlsaInputDevice() override;

    // 0, or alsa-lib's negative errno of the failed open. The PCM is prepared, not started.
    int Open();

    void Start() override;
    MMRESULT Submit(char *data, DWORD length) override;
    void Reset() override;
    MMRESULT SetVolume(DWORD) override { return MMSYSERR_NOTSUPPORTED; }

private:
    struct SBuffer {
        char *pData = nullptr;
        DWORD dwFrames = 0; // whole frames of its length: every buffer starts on a frame
        DWORD dwFilled = 0; // frames recorded into it
    };

    void ServiceLocked(std::unique_lock<std::mutex> &lock, unsigned short nRevents) override;
    bool WantsPcmLocked() const override { return m_bStarted && !m_bLost; }
    int TimeoutMsLocked(Clock::time_point) const override { return -1; }
    void OnPcmLostLocked() override;

    // Under m_mutex.
    CZRRingT<SBuffer> m_buffers{kInitialQueue};
    std::vector<int16_t> m_vDiscard; // one period: where sound goes that finds no buffer
    bool m_bStarted = false;
    bool m_bLost = false;
};

} // namespace zrwave
