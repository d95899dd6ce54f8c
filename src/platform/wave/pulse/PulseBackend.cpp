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
#include "ZRBase/ZRPrintf.h"
#include "platform/ZRVirtualWave.h"

namespace zrwave {

namespace {

class CPulseBackend final : public IWaveBackend {
public:
    const char *Name() const override { return "pulse"; }

    // Cheap when called often: a connected context is kept, and a refused attempt is repeated
    // only after a pause (see CPulseContext::Connect). An output device waits for a server
    // that does not answer (see CPulseOutputDevice::Open), so the default sink always counts.
    UINT NumDevs(bool input) override
    {
        if (!input)
            return Context() ? 1 : 0;
        return Answers() ? 1 : 0;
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

    bool Answers(bool bQuiet = false)
    {
        const std::shared_ptr<CPulseContext> pContext = Context();
        if (!pContext)
            return false;
        CPulseContext::CLock lock(*pContext);
        return pContext->Answers(lock, bQuiet);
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

    // The mainloop thread starts with the first use, not when the library loads. When it
    // cannot be started (no thread can be made: an address-space limit, say) every open fails,
    // and the capture thread asks again every 10 ms: a new try waits for the pause, and the
    // failure is reported once until a loop runs.
    std::shared_ptr<CPulseContext> Context()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pContext)
            return m_pContext;
        const pa_usec_t tNow = pa_rtclock_now();
        if (m_tFailed != 0 && tNow - m_tFailed < CPulseContext::kRetryPauseMs * PA_USEC_PER_MSEC)
            return nullptr;
        m_pContext = CPulseContext::Create();
        if (m_pContext) {
            m_tFailed = 0;
            m_bFailureReported = false;
            return m_pContext;
        }
        m_tFailed = pa_rtclock_now();
        if (!m_bFailureReported) {
            m_bFailureReported = true;
            ZRPrintf("ZRAudio: cannot start a thread for the sound server's connection; opens fail until one starts\n");
        }
        return nullptr;
    }

    std::mutex m_mutex;
    std::shared_ptr<CPulseContext> m_pContext; // devices hold it too and may outlive this
    pa_usec_t m_tFailed = 0;                   // of the latest failed start; 0 once one ran
    bool m_bFailureReported = false;
};

// Never destroyed, like the layer's other singletons: a capture or playback thread may still
// open a device while exit handlers run, and must not find the backend gone.
CPulseBackend &Backend()
{
    static CPulseBackend *s_pBackend = new CPulseBackend();
    return *s_pBackend;
}

} // namespace

IWaveBackend *PulseBackend() { return &Backend(); }

bool PulseServerAnswers() { return Backend().Answers(true); }

} // namespace zrwave

extern "C" void ZRWavePulsePlaybackStats(unsigned long *pUnderflows, unsigned *pTargetMs)
{
    if (pUnderflows)
        *pUnderflows = zrwave::CPulseOutputDevice::AllUnderflows();
    if (pTargetMs)
        *pTargetMs = zrwave::CPulseOutputDevice::LastTargetMs();
}

extern "C" void ZRWavePulsePlaybackStalls(unsigned long *pStalls, unsigned long *pDroppedMs)
{
    if (pStalls)
        *pStalls = zrwave::CPulseOutputDevice::AllStalls();
    if (pDroppedMs)
        *pDroppedMs = zrwave::CPulseOutputDevice::AllDroppedMs();
}
