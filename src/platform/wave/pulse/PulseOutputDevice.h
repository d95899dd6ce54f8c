// One output device: a playback stream on the server's default sink that plays the submitted
// buffers in order. When the server goes away the device reports the loss, drops what it held
// and makes a new stream by itself once the server is back; in between, buffers are let pass
// at the pace they would have played, so a producer neither stalls nor runs ahead. A device
// opened while no server answers (away, hung, not started yet, or refusing) starts in that
// state.
//
// The stream's latency adapts (see PulseLatency.h): it starts low and rises a step whenever
// the server reports an underflow that was ours, not the producer's.
//
// When the server stops taking sound for a while (a suspended sink, a stalled server) a live
// producer's sound piles up: here, and in the producer's own buffers, which it hands in at
// once when buffers come back. Played in full, all of it would stay as latency for good, since
// a producer in real time never lets it drain. So once the server takes sound again, what
// waited here is dropped, and what the producer hands in straight after, while it empties its
// own backlog, likewise, up to as much as the stall lasted; counted in the statistics. What
// the server holds still plays: at most the target latency of what waited. Sound is never
// dropped while the server takes it as it plays.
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
    // taken it. A server that does not answer, or answers slowly, is no failure: the device
    // plays once the stream is up.
    MMRESULT Open(MMRESULT absent);

    MMRESULT Submit(char *data, DWORD length) override;
    void Reset() override;
    MMRESULT SetVolume(DWORD volume) override;

    // The server took nothing for this long while sound waited: it stalled. A server that
    // plays asks every third of the target (at most 10 ms), PipeWire at each quantum (43 ms at
    // most by default), so a gap this long is no normal play.
    static constexpr unsigned kStallMs = 100;
    // After a stall, the producer's backlog comes in buffers handed in straight after the ones
    // given back; one that comes this long after the last given back is the producer's own
    // pace again (a live producer hands in a buffer every 60 ms), and the catching up ends.
    static constexpr unsigned kBacklogGapMs = 30;

    // For tests and benchmarks: the stream's latency target now, underflows so far, stalls
    // the stream came back from, and the bytes of sound dropped after them.
    unsigned TargetMs();
    unsigned Underflows();
    unsigned Stalls();
    unsigned long DroppedBytes();
    // The same across the process (for a device behind the wave API): underflows of every
    // output device so far, and the target set last by any of them; stalls and the sound
    // dropped after them, in milliseconds.
    static unsigned long AllUnderflows();
    static unsigned LastTargetMs();
    static unsigned long AllStalls();
    static unsigned long AllDroppedMs();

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
    // Before a write, at `tNow`, when the server asks for sound: after a stall, and while the
    // producer hands in its backlog after one, drops what waits, oldest first.
    void CatchUp(pa_usec_t tNow);
    // Forgets every buffer, as a reset or a loss does.
    void ClearBuffers();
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
    size_t m_nUnwritten = 0;   // bytes of the buffers not yet written
    pa_usec_t m_tBlocked = 0;  // since when sound has waited with the server taking none; 0: none waits
    size_t m_nCatchUp = 0;     // after a stall: bytes that may still be dropped; 0: not catching up
    pa_usec_t m_tGivenBack = 0; // when catching up last gave buffers back
    pa_usec_t m_tSubmitted = 0; // of the newest buffer
    unsigned m_nStalls = 0;
    unsigned long m_nDroppedBytes = 0;
};

} // namespace zrwave
