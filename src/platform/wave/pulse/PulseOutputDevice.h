// One output device: a playback stream on the server's default sink that plays the submitted
// buffers in order. When the server goes away the device reports the loss, drops what it held
// and makes a new stream by itself once the server is back; in between, buffers are let pass
// at the pace they would have played, so a producer neither stalls nor runs ahead.
#pragma once

#include <pulse/pulseaudio.h>

#include <deque>
#include <memory>

#include "PulseContext.h"
#include "WaveBackend.h"

namespace zrwave {

class CPulseOutputDevice final : public IWaveDevice, private IPulseRetryListener {
public:
    CPulseOutputDevice(std::shared_ptr<CPulseContext> pContext, const pa_sample_spec &sampleFormat,
                       IWaveDeviceEvents *pEvents);
    ~CPulseOutputDevice() override;

    // Makes the stream and waits until the server has taken it.
    MMRESULT Open(MMRESULT absent);

    void Start() override;
    void Submit(char *data, DWORD length) override;
    void Reset() override;
    MMRESULT SetVolume(DWORD volume) override;

private:
    struct SBuffer {
        const char *pData;
        DWORD dwLength;  // as submitted
        DWORD dwPlayable; // whole frames of it; a trailing part frame is not played
        DWORD dwWritten;
    };

    bool MakeStream(pa_context *pContext);
    void DropStream();
    // Writes what the server asks for, then reports the buffers written completely.
    void Pump();
    // While no stream plays, each buffer completes once its playing time has passed.
    void StartPacing();
    void ArmPace();
    void OnRetry(pa_context *pContext) override;

    static void OnStreamState(pa_stream *pStream, void *pUser);
    static void OnWrite(pa_stream *pStream, size_t nBytes, void *pUser);
    static void OnDefer(pa_mainloop_api *pApi, pa_defer_event *pEvent, void *pUser);
    static void OnPaceTimer(pa_mainloop_api *pApi, pa_time_event *pEvent, const struct timeval *pTime,
                            void *pUser);

    const std::shared_ptr<CPulseContext> m_pContext;
    const pa_sample_spec m_spec;
    IWaveDeviceEvents *const m_pEvents;

    // Under the mainloop lock.
    pa_stream *m_pStream = nullptr;
    bool m_bPlaying = false; // the stream is up and takes data
    bool m_bOpen = false;    // Open has succeeded: failures are losses from now on
    std::deque<SBuffer> m_buffers;
    pa_defer_event *m_pDefer = nullptr;     // runs Pump on the mainloop thread after a Submit
    pa_time_event *m_pPaceTimer = nullptr;  // completes the oldest buffer while pacing
    bool m_bPacing = false;
    struct timeval m_tvPaceDue = {};        // when the oldest buffer has passed
    bool m_bVolumeSet = false;
    pa_cvolume m_volume;
};

} // namespace zrwave
