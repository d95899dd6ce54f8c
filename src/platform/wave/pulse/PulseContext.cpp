#include "PulseContext.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <pthread.h>

#include "PulseRealtime.h"
#include "ZRBase/ZRPrintf.h"

namespace zrwave {

namespace {

// Output devices that lost the server wait this long before the first attempt to reconnect,
// doubling after every failure up to the last value. A restarted server is usually back
// within a second, so playback resumes at most about a second after it; a machine whose
// server stays away sees one refused connection a second.
constexpr unsigned kFirstBackoffMs = 50;
constexpr unsigned kMaxBackoffMs = 1000;

std::atomic<unsigned long> g_nAttempts{0};

// How the server lists our connection.
constexpr const char *kClientName = "ZRAudio";

pa_usec_t Milliseconds(unsigned nMs) { return static_cast<pa_usec_t>(nMs) * PA_USEC_PER_MSEC; }

struct timeval After(unsigned nMs)
{
    struct timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, Milliseconds(nMs));
    return tv;
}

} // namespace

CPulseContext::CLock::CLock(CPulseContext &context)
    : m_pLoop(context.m_pLoop), m_bTaken(!pa_threaded_mainloop_in_thread(m_pLoop))
{
    if (m_bTaken)
        pa_threaded_mainloop_lock(m_pLoop);
}

CPulseContext::CLock::~CLock()
{
    if (m_bTaken)
        pa_threaded_mainloop_unlock(m_pLoop);
}

namespace {

// Set by tests only, before any device is opened.
int (*g_pfnStartLoop)(pa_threaded_mainloop *) = pa_threaded_mainloop_start;

// What the loop's first callback tells Create. Shared, since a loop given up may still run it.
struct SLoopStarted {
    std::mutex mutex;
    std::condition_variable cv;
    bool bRunning = false;
};

// Loops whose start was given up, with what their first callback would use: never freed, and
// kept reachable so that leak checkers do not count them.
struct SAbandonedLoop {
    pa_threaded_mainloop *pLoop;
    std::shared_ptr<SLoopStarted> pStarted;
};
std::mutex g_abandonedMutex;
std::vector<SAbandonedLoop> *const g_pAbandoned = new std::vector<SAbandonedLoop>();

// Whether a thread can be made now, as libpulse makes its own (default attributes: the stack
// the limits give). Tried first, since the loop's start would report success either way. The
// probe is detached, not joined: waiting for it to be scheduled and to end cost the opening
// thread a fifth of a millisecond, on the way to a device's first sound.
bool CanMakeThread()
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, [](void *) -> void * { return nullptr; }, nullptr) != 0)
        return false;
    pthread_detach(thread);
    return true;
}

} // namespace

void CPulseContext::SetLoopStarterForTest(int (*pfnStart)(pa_threaded_mainloop *))
{
    g_pfnStartLoop = pfnStart ? pfnStart : pa_threaded_mainloop_start;
}

std::shared_ptr<CPulseContext> CPulseContext::Create()
{
    if (!CanMakeThread())
        return nullptr;
    std::shared_ptr<CPulseContext> pContext(new CPulseContext());
    pContext->m_pLoop = pa_threaded_mainloop_new();
    if (!pContext->m_pLoop)
        return nullptr;
    pa_threaded_mainloop_set_name(pContext->m_pLoop, "zr-pulse");
    // libpulse sets up its per-thread record on the new thread with atomics of its own, which
    // ThreadSanitizer cannot see, so this thread waits, on a lock that it can see, until the
    // loop is running before it makes its first call that reads that record.
    auto pStarted = std::make_shared<SLoopStarted>();
    pa_mainloop_api_once(
        pa_threaded_mainloop_get_api(pContext->m_pLoop),
        [](pa_mainloop_api *, void *pUser) {
            auto *pStarted = static_cast<SLoopStarted *>(pUser);
            PromoteToRealtime();
            std::lock_guard<std::mutex> lock(pStarted->mutex);
            pStarted->bRunning = true;
            pStarted->cv.notify_all();
        },
        pStarted.get());
    if (g_pfnStartLoop(pContext->m_pLoop) < 0) {
        pa_threaded_mainloop_free(pContext->m_pLoop);
        pContext->m_pLoop = nullptr;
        return nullptr;
    }
    // The loop is made for an open, which connects at once. Making the context reads the client
    // configuration and sets up its memory pool, about a quarter of a millisecond; done here,
    // it overlaps the start of the loop's thread. A context that is not connected has no event
    // in the loop, so its making needs no lock, and reads nothing of the loop's thread.
    pContext->m_pFresh = pa_context_new(pContext->Api(), kClientName);
    std::unique_lock<std::mutex> lock(pStarted->mutex);
    if (!pStarted->cv.wait_for(lock, std::chrono::milliseconds(kLoopStartTimeoutMs),
                               [&] { return pStarted->bRunning; })) {
        lock.unlock();
        // Nothing connects it, and the loop's thread, should it run after all, has no event of it.
        pContext->DropFresh();
        std::lock_guard<std::mutex> abandoned(g_abandonedMutex);
        g_pAbandoned->push_back(SAbandonedLoop{pContext->m_pLoop, std::move(pStarted)});
        pContext->m_pLoop = nullptr;
        return nullptr;
    }
    return pContext;
}

// Devices hold the context, so none is left when this runs.
CPulseContext::~CPulseContext()
{
    if (!m_pLoop)
        return;
    {
        CLock lock(*this);
        if (m_pTimer)
            Api()->time_free(m_pTimer);
        DropContext();
        DropFresh();
    }
    pa_threaded_mainloop_stop(m_pLoop);
    pa_threaded_mainloop_free(m_pLoop);
}

pa_mainloop_api *CPulseContext::Api() const { return pa_threaded_mainloop_get_api(m_pLoop); }

bool CPulseContext::IsReady() const { return m_pContext && pa_context_get_state(m_pContext) == PA_CONTEXT_READY; }

pa_context *CPulseContext::Connect(CLock &lock, unsigned nWaitMs, bool bQuiet)
{
    if (IsReady())
        return m_pContext;
    if (!m_bConnecting) {
        if (m_tRefused != 0 && pa_rtclock_now() - m_tRefused < Milliseconds(kRetryPauseMs))
            return nullptr;
        StartAttempt(bQuiet);
    } else if (!bQuiet) {
        m_bQuietAttempt = false;
    }
    if (lock.OnLoopThread())
        return nullptr;
    Wait(lock, [this] { return !m_bConnecting; }, nWaitMs);
    return IsReady() ? m_pContext : nullptr;
}

void CPulseContext::DiscardStream(pa_stream *pStream)
{
    pa_stream_set_write_callback(pStream, nullptr, nullptr);
    pa_stream_set_read_callback(pStream, nullptr, nullptr);
    pa_stream_set_underflow_callback(pStream, nullptr, nullptr);
    pa_stream_set_overflow_callback(pStream, nullptr, nullptr);
    if (pa_stream_get_state(pStream) == PA_STREAM_CREATING) {
        // The context keeps the stream alive until it ends; this callback ends it.
        pa_stream_set_state_callback(
            pStream,
            [](pa_stream *pLate, void *) {
                if (pa_stream_get_state(pLate) == PA_STREAM_READY)
                    pa_stream_disconnect(pLate);
            },
            nullptr);
    } else {
        pa_stream_set_state_callback(pStream, nullptr, nullptr);
        if (pa_stream_get_state(pStream) == PA_STREAM_READY)
            pa_stream_disconnect(pStream);
    }
    pa_stream_unref(pStream);
}

bool CPulseContext::Wait(CLock &lock, const std::function<bool()> &done, unsigned nTimeoutMs)
{
    if (done() || lock.OnLoopThread())
        return done();
    struct SDeadline {
        CPulseContext *pSelf;
        bool bExpired;
    } deadline{this, false};
    const struct timeval tv = After(nTimeoutMs);
    pa_time_event *pEvent = Api()->time_new(
        Api(), &tv,
        [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *pUser) {
            auto *pDeadline = static_cast<SDeadline *>(pUser);
            pDeadline->bExpired = true;
            pDeadline->pSelf->Signal();
        },
        &deadline);
    while (!done() && !deadline.bExpired)
        pa_threaded_mainloop_wait(m_pLoop);
    Api()->time_free(pEvent);
    return done();
}

void CPulseContext::Signal() { pa_threaded_mainloop_signal(m_pLoop, 0); }

void CPulseContext::RequestRetry(IPulseRetryListener *pListener)
{
    if (std::find(m_vListeners.begin(), m_vListeners.end(), pListener) == m_vListeners.end())
        m_vListeners.push_back(pListener);
    if (!m_bTimerArmed && !m_bConnecting)
        ArmRetry();
}

void CPulseContext::CancelRetry(IPulseRetryListener *pListener)
{
    m_vListeners.erase(std::remove(m_vListeners.begin(), m_vListeners.end(), pListener), m_vListeners.end());
}

// PA_CONTEXT_NOAUTOSPAWN: opening a device must never start a sound server as a side effect.
// The server is the one the client configuration names, PULSE_SERVER first.
void CPulseContext::StartAttempt(bool bQuiet)
{
    m_bQuietAttempt = bQuiet;
    g_nAttempts.fetch_add(1, std::memory_order_relaxed);
    DropContext();
    m_pContext = m_pFresh ? m_pFresh : pa_context_new(Api(), kClientName);
    m_pFresh = nullptr;
    if (!m_pContext) {
        NoteRefusal(PA_ERR_INTERNAL);
        return;
    }
    pa_context_set_state_callback(m_pContext, OnContextState, this);
    // A refusal is reported through the state callback before pa_context_connect returns.
    m_bConnecting = true;
    if (pa_context_connect(m_pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        Abandon(pa_context_errno(m_pContext));
    else if (m_bConnecting)
        ArmTimer(kAnswerTimeoutMs); // OnTimer gives the attempt up if no answer has come
}

unsigned long CPulseContext::AttemptCount() { return g_nAttempts.load(std::memory_order_relaxed); }

void CPulseContext::Abandon(int nError)
{
    DropContext();
    m_bConnecting = false;
    NoteRefusal(nError);
    Signal();
}

// The capture thread asks again every 10 ms for as long as no server answers, and every
// attempt fails the same way: one line says what is wrong without flooding the host's log.
void CPulseContext::NoteRefusal(int nError)
{
    m_tRefused = pa_rtclock_now();
    if (m_bOutageReported || m_bQuietAttempt)
        return;
    m_bOutageReported = true;
    ZRPrintf("ZRAudio: no sound server reachable (%s); sound waits until one answers\n", pa_strerror(nError));
}

void CPulseContext::DropFresh()
{
    if (m_pFresh)
        pa_context_unref(m_pFresh);
    m_pFresh = nullptr;
}

void CPulseContext::DropContext()
{
    if (!m_pContext)
        return;
    pa_context_set_state_callback(m_pContext, nullptr, nullptr);
    pa_context_disconnect(m_pContext);
    pa_context_unref(m_pContext);
    m_pContext = nullptr;
}

void CPulseContext::ArmTimer(unsigned nDelayMs)
{
    const struct timeval tv = After(nDelayMs);
    if (m_pTimer)
        Api()->time_restart(m_pTimer, &tv);
    else
        m_pTimer = Api()->time_new(Api(), &tv, OnTimer, this);
    m_bTimerArmed = true;
}

void CPulseContext::ArmRetry()
{
    const unsigned nDelayMs = m_nBackoffMs ? m_nBackoffMs : kFirstBackoffMs;
    ArmTimer(nDelayMs);
    m_nBackoffMs = std::min(2 * nDelayMs, kMaxBackoffMs);
}

void CPulseContext::NotifyListeners()
{
    std::vector<IPulseRetryListener *> vListeners;
    vListeners.swap(m_vListeners);
    for (IPulseRetryListener *pListener : vListeners)
        pListener->OnRetry(m_pContext);
}

void CPulseContext::OnContextState(pa_context *pContext, void *pUser)
{
    auto *pSelf = static_cast<CPulseContext *>(pUser);
    if (pContext != pSelf->m_pContext)
        return;
    switch (pa_context_get_state(pContext)) {
    case PA_CONTEXT_READY:
        pSelf->m_bConnecting = false;
        pSelf->m_tRefused = 0;
        pSelf->m_bOutageReported = false;
        pSelf->m_nBackoffMs = 0;
        pSelf->Signal();
        pSelf->NotifyListeners();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // Also the end of a connection that was up: the devices hear of it from their
        // streams, which fail right after this. The next attempt is not held back then: the
        // server may be back at once.
        if (pSelf->m_bConnecting)
            pSelf->NoteRefusal(pa_context_errno(pContext));
        pSelf->m_bConnecting = false;
        pSelf->Signal();
        if (!pSelf->m_vListeners.empty())
            pSelf->ArmRetry();
        break;
    default:
        break;
    }
}

// Either the pause before the next attempt is over, or an attempt that the timer started got
// no answer in time.
void CPulseContext::OnTimer(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *pUser)
{
    auto *pSelf = static_cast<CPulseContext *>(pUser);
    pSelf->m_bTimerArmed = false;
    if (pSelf->m_bConnecting) {
        pSelf->Abandon(PA_ERR_TIMEOUT);
    } else if (pSelf->IsReady()) {
        pSelf->NotifyListeners();
        return;
    } else if (!pSelf->m_vListeners.empty()) {
        pSelf->StartAttempt();
        if (pSelf->m_bConnecting)
            return;
    }
    if (!pSelf->m_vListeners.empty() && !pSelf->m_bTimerArmed)
        pSelf->ArmRetry();
}

} // namespace zrwave
