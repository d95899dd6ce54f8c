// What an input and an output device of the sound-server backend share: one stream of the
// shared connection at the device's format, the events it reports to, and the open's wait for
// the server to take the stream. Each device makes its own stream and handles its own loss.
#pragma once

#include <stddef.h>

#include <pulse/pulseaudio.h>

#include <memory>

#include "PulseContext.h"
#include "WaveBackend.h"

namespace zrwave {

class CPulseDevice : public IWaveDevice {
public:
    // Public so that a device can take it as its own; the class stays abstract.
    CPulseDevice(std::shared_ptr<CPulseContext> pContext, const pa_sample_spec &sampleFormat,
                 IWaveDeviceEvents *pEvents);

    // What a device of the other direction answers: an output starts with its first buffer, and
    // an input has no volume.
    void Start() override {}
    MMRESULT SetVolume(DWORD) override { return MMSYSERR_NOTSUPPORTED; }

protected:
    // Buffers a device's ring holds before it grows: the module queues six per device, so the
    // ring grows only past the longest queue it has seen.
    static constexpr size_t kInitialQueue = 8;

    // When an open that starts now stops waiting for the server: CPulseContext::kOpenWaitMs on.
    static pa_usec_t OpenDeadline();
    // Waits until the server has answered for the stream just connected, at most until
    // `tDeadline`, and returns its state then.
    pa_stream_state_t WaitForStream(CPulseContext::CLock &lock, pa_usec_t tDeadline);
    // Whole frames of `length`: every buffer starts on a frame, and a part frame at its end is
    // neither recorded nor played.
    DWORD WholeFrames(DWORD length) const;
    void DropStream();
    // True while the open waits (any change of the stream's state only wakes it up).
    bool WakeOpen();

    const std::shared_ptr<CPulseContext> m_pContext;
    const pa_sample_spec m_spec;
    IWaveDeviceEvents *const m_pEvents;

    // Under the mainloop lock.
    pa_stream *m_pStream = nullptr;
    bool m_bOpen = false; // Open has succeeded: a failure is a loss from now on
};

} // namespace zrwave
