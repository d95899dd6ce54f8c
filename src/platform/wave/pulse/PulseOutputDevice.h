// One output device: a playback stream on the server's default sink that plays the submitted
// buffers in order. When the server goes away the device reports the loss, drops what it held
// and makes a new stream by itself once the server is back; in between, buffers are let pass
// at the pace they would have played, so a producer neither stalls nor runs ahead. A device
// opened while a server that has answered before is away (or hung) starts in that state.
//
// The stream's latency adapts (see PulseLatency.h): it starts low and rises a step whenever
// the server reports an underflow that was ours, not the producer's.
#pragma once

#include <pulse/pulseaudio.h>

#include <memory>

#include "PulseContext.h"
#include "PulseDevice.h"
#include "PulseLatency.h"
#include "ZRRingT.h"

namespace zrwave {

class CPulseOutputDevice final : public CPulseDevice, private IPulseRetryListener {
public:
    CPulseOutputDevice(std::shared_ptr<CPulseContext> pContext, const pa_sample_spec &sampleFormat,
                       IWaveDeviceEvents *pEvents);
    ~CPulseOutputDevice() override;

    // Makes the stream and waits, at most CPulseContext::kOpenWaitMs, until the server has
    // taken it. Where a server has answered before, an unreachable or slow one is no failure:
    // the device plays once the stream is up.
    MMRESULT Open(MMRESULT absent);

    void Submit(char *data, DWORD length) override;
    void Reset() override;
    MMRESULT SetVolume(DWORD volume) override;

    // For tests and benchmarks: the stream's latency target now, and underflows so far.
    unsigned TargetMs();
    unsigned Underflows();
    // The same across the process (for a device behind the wave API): underflows of every
    // output device so far, and the target set last by any of them.
    static unsigned long AllUnderflows();
    static unsigned LastTargetMs();

private:
    struct SBuffer {
        const char *pData = nullptr;
        DWORD dwLength = 0;   // as submitted
        DWORD dwPlayable = 0; // whole frames of it; a trailing part frame is not played
        DWORD dwWritten = 0;
    };

    bool MakeStream(pa_context *pContext);
    // Writes what the server asks for, then reports the buffers written completely.
    void Pump();
    // While no stream plays, each buffer completes once its playing time has passed.
    void StartPacing();
    void ArmPace();
    void ApplyLatency();
    void OnRetry(pa_context *pContext) override;

    static void OnStreamState(pa_stream *pStream, void *pUser);
    static void OnWrite(pa_stream *pStream, size_t nBytes, void *pUser);
    static void OnUnderflow(pa_stream *pStream, void *pUser);
    static void OnDefer(pa_mainloop_api *pApi, pa_defer_event *pEvent, void *pUser);
    static void OnPaceTimer(pa_mainloop_api *pApi, pa_time_event *pEvent, const struct timeval *pTime,
                            void *pUser);

    // Under the mainloop lock.
    bool m_bPlaying = false; // the stream is up and takes data
    CZRRingT<SBuffer> m_buffers{kInitialQueue};
    pa_defer_event *m_pDefer = nullptr;     // runs Pump on the mainloop thread after a Submit
    pa_time_event *m_pPaceTimer = nullptr;  // completes the oldest buffer while pacing
    bool m_bPacing = false;
    struct timeval m_tvPaceDue = {};        // when the oldest buffer has passed
    bool m_bVolumeSet = false;
    pa_cvolume m_volume;
    CPulseLatency m_latency;
    bool m_bDry = true;     // the server asked for more than the producer had given
    pa_usec_t m_tFed = 0;   // when the producer last caught up after running dry
    unsigned m_nUnderflows = 0;
};

} // namespace zrwave
