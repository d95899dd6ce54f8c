// One open simulated device: the buffers the front submitted, in order, each filled (input)
// or played (output) as time passes on the virtual clock.
#pragma once

#include <stdint.h>

#include "VirtualWave.h"
#include "WaveBackend.h"
#include "ZRRingT.h"

namespace zrwave {

class CVirtualDevice final : public IWaveDevice {
public:
    // Registers with `wave`, whose lock the caller holds.
    CVirtualDevice(CVirtualWave &wave, bool bInput, IWaveDeviceEvents *pEvents);
    ~CVirtualDevice() override;

    void Start() override;
    MMRESULT Submit(char *data, DWORD length) override;
    void Reset() override;
    MMRESULT SetVolume(DWORD volume) override;
    MMRESULT RefuseClose() override;

    // With the wave's lock held.
    bool IsInput() const { return m_bInput; }
    size_t QueuedLocked() const { return m_buffers.Size(); }
    void PassLocked(uint64_t nBytes);
    // Completes the oldest buffer with `dwBytes` recorded (at most its length); false when the
    // device has none or records no more.
    bool CompleteInputLocked(DWORD dwBytes);
    void LoseLocked();

private:
    struct SBuffer {
        char *pData = nullptr;
        DWORD dwLength = 0;
        DWORD dwDone = 0; // bytes recorded into it or played from it so far
    };

    // The module queues 6 buffers; room for more before the queue grows.
    static constexpr size_t kInitialQueue = 16;

    CVirtualWave &m_wave;
    const bool m_bInput;
    IWaveDeviceEvents *const m_pEvents;
    // Under the wave's lock.
    CZRRingT<SBuffer> m_buffers{kInitialQueue};
    bool m_bStarted = false; // input: records once started
    bool m_bLost = false;    // input: records no more
};

} // namespace zrwave
