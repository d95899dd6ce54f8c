// One input device: a recording stream on the server's default source that fills the
// submitted buffers in order, each reported once full. Sound that arrives while no buffer is
// queued is dropped, as a sound card drops it. When the server goes away the device reports
// the loss and records no more.
#pragma once

#include <pulse/pulseaudio.h>

#include "PulseDevice.h"
#include "ZRRingT.h"

namespace zrwave {

class CPulseInputDevice final : public CPulseDevice {
public:
    using CPulseDevice::CPulseDevice;
    ~CPulseInputDevice() override;

    // Makes the stream, whose sound is dropped until Start, and waits until the server has taken
    // it, at most CPulseContext::kOpenWaitMs.
    MMRESULT Open(MMRESULT absent);

    void Start() override;
    MMRESULT Submit(char *data, DWORD length) override;
    void Reset() override;

private:
    struct SBuffer {
        char *pData = nullptr;
        DWORD dwCapacity = 0; // whole frames of its length: every buffer starts on a frame
        DWORD dwFilled = 0;
    };

    void Read();
    // Copies `nBytes` into the queued buffers, or silence where `pData` is null (a gap the
    // server reports); what no buffer has room for is dropped.
    void Record(const char *pData, size_t nBytes);

    static void OnStreamState(pa_stream *pStream, void *pUser);
    static void OnRead(pa_stream *pStream, size_t nBytes, void *pUser);

    // Under the mainloop lock.
    bool m_bStarted = false;
    bool m_bLost = false;
    // The chunk at the stream's read position is recorded already and held (see Read).
    bool m_bFrontCopied = false;
    CZRRingT<SBuffer> m_buffers{kInitialQueue};
};

} // namespace zrwave
