// The process's one connection to the sound server: a threaded mainloop, the context on it,
// and the attempts to connect. Every device stream lives on this mainloop and is touched only
// under its lock; every libpulse callback, and so every device event, runs on its thread with
// that lock held.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <memory>
#include <vector>

namespace zrwave {

// An output device that lost its stream and waits for the server to take a new one.
class IPulseRetryListener {
public:
    virtual ~IPulseRetryListener() = default;
    // On the mainloop thread, lock held: `pContext` is connected; make the stream again.
    virtual void OnRetry(pa_context *pContext) = 0;
};

class CPulseContext {
public:
    // A local server refuses at once (no socket, or a stale one) and answers a connection or
    // a new stream within milliseconds. A connection attempt that has had no answer after this
    // long is given up: the server is hung or out of reach.
    static constexpr unsigned kAnswerTimeoutMs = 1000;
    // The longest an open keeps its caller waiting for the server, all steps together. The
    // module opens its playback device under the lock that the host's InputData takes, so a
    // hung (stopped) server must not hold the host for long. A server that answers later still
    // gets its connection; an output device waits for its stream in the background.
    static constexpr unsigned kOpenWaitMs = 200;
    // The capture thread tries to open its device every 10 ms for as long as none opens. A
    // connection attempt costs a socket, a context and a round of the client configuration,
    // so after a refusal the next one waits this long and every open in between fails at once
    // from the remembered state. Five attempts a second still find a server that has just
    // started in a fraction of a second.
    static constexpr unsigned kRetryPauseMs = 200;

    // libpulse reports its mainloop thread started even when the thread could not be made (it
    // tests pthread_create's result for below 0), and such a loop can be neither freed nor
    // started again. So the start is awaited this long at most; a loop that has not run by
    // then is given up and kept unfreed, in case its thread is only late.
    static constexpr unsigned kLoopStartTimeoutMs = 2000;

    // Starts the mainloop thread; null when it cannot be started (no thread can be made, or
    // it did not run within kLoopStartTimeoutMs).
    static std::shared_ptr<CPulseContext> Create();
    // For tests: replaces pa_threaded_mainloop_start (null: libpulse's own again), so that a
    // start that reports success without a thread can be made at will.
    static void SetLoopStarterForTest(int (*pfnStart)(pa_threaded_mainloop *));
    ~CPulseContext();
    CPulseContext(const CPulseContext &) = delete;
    CPulseContext &operator=(const CPulseContext &) = delete;

    // Holds the mainloop lock for its lifetime. On the mainloop thread itself (inside a
    // libpulse callback) the lock is held already and is not taken again: libpulse forbids it.
    class CLock {
    public:
        explicit CLock(CPulseContext &context);
        ~CLock();
        CLock(const CLock &) = delete;
        CLock &operator=(const CLock &) = delete;
        bool OnLoopThread() const { return !m_bTaken; }

    private:
        pa_threaded_mainloop *const m_pLoop;
        const bool m_bTaken;
    };

    pa_mainloop_api *Api() const;

    // Lock held. The connected context, connecting first if need be; null when no server
    // has answered within `nWaitMs` (an attempt under way goes on for up to kAnswerTimeoutMs
    // and serves a later call). A refused connection is remembered: until kRetryPauseMs have
    // passed, later calls answer null at once without trying again. The first refusal of an
    // outage (since the process started, or since a connection that was made has been lost)
    // is reported on standard error in one line; the others are not. A `bQuiet` attempt's
    // refusal is not reported (nor counted as the outage's report), unless a call that is not
    // quiet joins it.
    pa_context *Connect(CLock &lock, unsigned nWaitMs = kOpenWaitMs, bool bQuiet = false);
    // Lock held. Whether a sound server answers now, without waiting for one: the connection
    // is up, or the attempt that this starts (unless a refusal within kRetryPauseMs answers
    // for it) succeeds within kOpenWaitMs. `bQuiet` as for Connect.
    bool Answers(CLock &lock, bool bQuiet = false) { return Connect(lock, kOpenWaitMs, bQuiet) != nullptr; }

    // Lock held. Lets go of a stream that is no longer wanted, callbacks off. One the server
    // has not yet answered for cannot be disconnected yet; it is disconnected as soon as the
    // answer comes, so that no stream of ours stays behind on the server.
    static void DiscardStream(pa_stream *pStream);

    // Connections attempted by this process so far: lets a test see that failed opens in a
    // row are answered from the remembered refusal, not by new attempts.
    static unsigned long AttemptCount();

    // Lock held. Waits until `done()` holds or `nTimeoutMs` have passed, releasing the lock
    // meanwhile; returns `done()`. Never waits on the mainloop thread, where nothing could
    // change while it waited.
    bool Wait(CLock &lock, const std::function<bool()> &done, unsigned nTimeoutMs);
    // Lock held (a libpulse callback): wakes every Wait to test its condition again.
    void Signal();

    // Lock held. Calls `pListener->OnRetry` once a context is connected again, after a pause
    // that grows with each failed attempt; the listener asks again if its new stream fails.
    void RequestRetry(IPulseRetryListener *pListener);
    void CancelRetry(IPulseRetryListener *pListener);
    // Lock held. A listener's stream is back: the next loss waits the shortest pause again,
    // however many attempts this one took.
    void ResetRetryPause() { m_nBackoffMs = 0; }

private:
    CPulseContext() = default;

    bool IsReady() const;
    void StartAttempt(bool bQuiet = false);
    // The attempt under way failed or got no answer in time, for the reason `nError`.
    void Abandon(int nError);
    // Lock held. An attempt failed for the reason `nError` (a PA_ERR_* code).
    void NoteRefusal(int nError);
    void DropContext();
    void DropFresh();
    void ArmTimer(unsigned nDelayMs);
    // The pause before the next attempt, longer each time until a connection is made.
    void ArmRetry();
    void NotifyListeners();
    static void OnContextState(pa_context *pContext, void *pUser);
    static void OnTimer(pa_mainloop_api *pApi, pa_time_event *pEvent, const struct timeval *pTime, void *pUser);

    pa_threaded_mainloop *m_pLoop = nullptr;
    // Under the lock.
    pa_context *m_pContext = nullptr;
    pa_context *m_pFresh = nullptr; // made with the loop, not connected yet: the first attempt's
    bool m_bConnecting = false;
    bool m_bQuietAttempt = false; // the attempt under way reports no refusal
    pa_usec_t m_tRefused = 0; // monotonic time of the latest failed attempt; 0 after a success
    bool m_bOutageReported = false; // a failed attempt has been reported since the last success
    pa_time_event *m_pTimer = nullptr;
    bool m_bTimerArmed = false;
    unsigned m_nBackoffMs = 0;
    std::vector<IPulseRetryListener *> m_vListeners;
};

} // namespace zrwave
