// The sound-server backend: devices are streams of one shared connection to the PulseAudio
// server (or PipeWire's Pulse server) that the client configuration names. Input and output
// device 0, and the mapper, are the server's default source and sink.
#include <memory>
#include <mutex>

#include "PulseContext.h"
#include "PulseInputDevice.h"
#include "PulseOutputDevice.h"
#include "PulseRealtime.h"
#include "WaveBackend.h"
#include "platform/ZRVirtualWave.h"

namespace zrwave {

namespace {

class CPulseBackend final : public IWaveBackend {
public:
    const char *Name() const override { return "pulse"; }

    // Cheap when called often: a connected context is kept, and a refused attempt is repeated
    // only after a pause (see CPulseContext::Connect).
    UINT NumDevs(bool input) override
    {
        const std::shared_ptr<CPulseContext> pContext = Context();
        if (!pContext)
            return 0;
        CPulseContext::CLock lock(*pContext);
        // An output device waits for a server that has answered before (see
        // CPulseOutputDevice::Open), so the default sink counts while that server is away.
        if (!input && pContext->HasAnswered())
            return 1;
        return pContext->Connect(lock) ? 1 : 0;
    }

    MMRESULT Open(bool input, UINT id, const WAVEFORMATEX &format, IWaveDeviceEvents *events,
                  std::unique_ptr<IWaveDevice> &device) override
    {
        // The front has checked the id (the one device, or the mapper) and the format (16-bit
        // PCM); what is left to see is whether the server is there.
        const MMRESULT absent = id == WAVE_MAPPER ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
        // Whatever rate the server runs at, the stream is at ours and the server resamples.
        pa_sample_spec sampleFormat;
        sampleFormat.format = PA_SAMPLE_S16LE;
        sampleFormat.rate = format.nSamplesPerSec;
        sampleFormat.channels = static_cast<uint8_t>(format.nChannels);
        const std::shared_ptr<CPulseContext> pContext = Context();
        if (!pContext)
            return absent;
        return input ? OpenDevice<CPulseInputDevice>(pContext, sampleFormat, events, absent, device)
                     : OpenDevice<CPulseOutputDevice>(pContext, sampleFormat, events, absent, device);
    }

private:
    template <typename TDevice>
    static MMRESULT OpenDevice(const std::shared_ptr<CPulseContext> &pContext, const pa_sample_spec &sampleFormat,
                               IWaveDeviceEvents *events, MMRESULT absent, std::unique_ptr<IWaveDevice> &device)
    {
        // The thread that opens a device is the one that feeds or drains it (the module's
        // capture and playback threads): it gets the mainloop's scheduling too.
        PromoteToRealtime();
        auto pDevice = std::make_unique<TDevice>(pContext, sampleFormat, events);
        const MMRESULT result = pDevice->Open(absent);
        if (result == MMSYSERR_NOERROR)
            device = std::move(pDevice);
        return result;
    }

    // The mainloop thread starts with the first use, not when the library loads.
    std::shared_ptr<CPulseContext> Context()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pContext)
            m_pContext = CPulseContext::Create();
        return m_pContext;
    }

    std::mutex m_mutex;
    std::shared_ptr<CPulseContext> m_pContext; // devices hold it too and may outlive this
};

} // namespace

// Never destroyed, like the layer's other singletons: a capture or playback thread may still
// open a device while exit handlers run, and must not find the backend gone.
IWaveBackend *PulseBackend()
{
    static CPulseBackend *s_pBackend = new CPulseBackend();
    return s_pBackend;
}

} // namespace zrwave

extern "C" void ZRWavePulsePlaybackStats(unsigned long *pUnderflows, unsigned *pTargetMs)
{
    if (pUnderflows)
        *pUnderflows = zrwave::CPulseOutputDevice::AllUnderflows();
    if (pTargetMs)
        *pTargetMs = zrwave::CPulseOutputDevice::LastTargetMs();
}
