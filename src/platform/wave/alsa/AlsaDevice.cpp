#include "AlsaDevice.h"

#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>

#include "ZRBase/ZRPrintf.h"
#include "pulse/PulseRealtime.h"

namespace zrwave {

namespace {

// Under its own lock: devices of both directions count into it from their threads.
std::mutex g_mutexStats;
ZRWaveAlsaStats g_stats{};
unsigned long long g_nDroppedFrames = 0;

constexpr auto kReportGap = std::chrono::seconds(1);

void DiscardAlsaMessage(const char *, int, const char *, int, const char *, va_list) {}

} // namespace

CAlsaQuiet::CAlsaQuiet() : m_pfnPrevious(Alsa().snd_lib_error_set_local(DiscardAlsaMessage)) {}

CAlsaQuiet::~CAlsaQuiet() { Alsa().snd_lib_error_set_local(m_pfnPrevious); }

void CAlsaDevice::AllStats(ZRWaveAlsaStats *pStats)
{
    std::lock_guard<std::mutex> lock(g_mutexStats);
    *pStats = g_stats;
    pStats->dropped_ms = static_cast<unsigned long>(g_nDroppedFrames / 8); // 8 frames a millisecond
}

void CAlsaDevice::CountDroppedLocked(snd_pcm_uframes_t nFrames)
{
    std::lock_guard<std::mutex> lock(g_mutexStats);
    g_nDroppedFrames += nFrames;
}

CAlsaDevice::CAlsaDevice(std::string name, bool bInput, IWaveDeviceEvents *pEvents)
    : m_name(std::move(name)), m_bInput(bInput), m_pEvents(pEvents)
{
}

CAlsaDevice::~CAlsaDevice()
{
    if (m_nWakeFd >= 0)
        close(m_nWakeFd);
}

int CAlsaDevice::OpenPcm(CAlsaPcm &pcm) const { return pcm.Open(m_name, m_bInput, 8000); }

bool CAlsaDevice::StartThread()
{
    m_nWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_nWakeFd < 0)
        return false;
    try {
        m_thread = std::thread(&CAlsaDevice::Run, this);
    } catch (...) {
        return false;
    }
    return true;
}

// Once the thread has been joined no event can come: every one is reported from it.
void CAlsaDevice::StopThread()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bQuit = true;
    }
    Wake();
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pcm.Close();
}

void CAlsaDevice::Wake()
{
    const uint64_t nOne = 1;
    // A full counter (never, in practice) wakes the thread all the same.
    [[maybe_unused]] const ssize_t n = write(m_nWakeFd, &nOne, sizeof nOne);
}

void CAlsaDevice::Run()
{
    // Named, so that a look at the process's threads (top -H, a debugger) tells it.
    pthread_setname_np(pthread_self(), m_bInput ? "ZRAlsaCapture" : "ZRAlsaPlayback");
    // The thread moves sound in periods of 10 ms: scheduled ahead of time-shared work, where
    // the system allows it, it is not woken late on a busy machine.
    PromoteToRealtime();
    const CAlsaQuiet quiet;
    pollfd fds[1 + CAlsaPcm::kMaxPollFds];
    fds[0] = pollfd{m_nWakeFd, POLLIN, 0};
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bQuit) {
        const int nPcmFds = m_pcm.IsOpen() && !m_bSuspended && WantsPcmLocked() ? m_pcm.PollCount() : 0;
        for (int i = 0; i < nPcmFds; ++i)
            fds[1 + i] = m_pcm.PollFds()[i];
        int nTimeoutMs = TimeoutMsLocked(Clock::now());
        if (m_bSuspended && (nTimeoutMs < 0 || nTimeoutMs > static_cast<int>(kResumeRetryMs)))
            nTimeoutMs = kResumeRetryMs;
        lock.unlock();
        // Only this thread closes or reopens the PCM while it runs, so its descriptors stay
        // valid while the lock is let go.
        const int nReady = poll(fds, static_cast<nfds_t>(1 + nPcmFds), nTimeoutMs);
        if (nReady > 0 && (fds[0].revents & POLLIN)) {
            uint64_t nCount = 0;
            [[maybe_unused]] const ssize_t n = read(m_nWakeFd, &nCount, sizeof nCount);
        }
        lock.lock();
        if (m_bQuit)
            break;
        if (m_bSuspended) {
            if (const int nError = TryResumeLocked())
                DropPcmLocked(nError);
            if (m_bSuspended || !m_pcm.IsOpen())
                continue;
        }
        unsigned short nRevents = 0;
        if (nReady > 0 && nPcmFds > 0 && m_pcm.IsOpen())
            nRevents = m_pcm.Revents(fds + 1);
        ServiceLocked(lock, nRevents);
    }
}

int CAlsaDevice::RecoverLocked(int nError, unsigned long ZRWaveAlsaStats::*pXruns, const char *pszWhat, bool bQuiet)
{
    switch (nError) {
    case -EAGAIN:
    case -EINTR:
        return 0;
    case -EPIPE: {
        // Prepares the PCM again; playback starts with the next write, capture is started. A
        // plugin whose server has gone reports an xrun first, and then cannot prepare.
        int nResult = Alsa().snd_pcm_recover(m_pcm.Get(), nError, 1);
        if (nResult == 0 && m_bInput)
            nResult = Alsa().snd_pcm_start(m_pcm.Get());
        if (nResult < 0)
            return nResult;
        if (!pXruns)
            return 0;
        const unsigned long nCount = CountLocked(pXruns);
        if (!bQuiet)
            ReportLocked(pszWhat, nCount);
        return 0;
    }
    case -ESTRPIPE:
        ReportLocked("suspended; resuming", CountLocked(&ZRWaveAlsaStats::suspends));
        m_bSuspended = true;
        return TryResumeLocked();
    default:
        // -ENODEV (unplugged), -EIO or -EBADFD (a plugin whose server has gone), or anything
        // else that no recovery answers: the device is gone for us.
        return nError;
    }
}

// snd_pcm_recover would sleep a second between attempts, with this device's lock held; the
// thread asks again after a short wait instead, and the front's calls go on meanwhile.
int CAlsaDevice::TryResumeLocked()
{
    int nResult = Alsa().snd_pcm_resume(m_pcm.Get());
    if (nResult == -EAGAIN)
        return 0;
    m_bSuspended = false;
    // A device that cannot resume where it was starts again from a prepared state.
    if (nResult < 0) {
        nResult = Alsa().snd_pcm_prepare(m_pcm.Get());
        if (nResult == 0 && m_bInput)
            nResult = Alsa().snd_pcm_start(m_pcm.Get());
    }
    return nResult < 0 ? nResult : 0;
}

void CAlsaDevice::DropPcmLocked(int nError)
{
    m_pcm.Close();
    m_bSuspended = false;
    CountLocked(&ZRWaveAlsaStats::losses);
    ZRPrintf("ZRAudio: ALSA %s device \"%s\" lost (%s)%s\n", Direction(), m_name.c_str(),
             Alsa().snd_strerror(nError), m_bInput ? "" : "; it is reopened when it returns");
    OnPcmLostLocked();
}

unsigned long CAlsaDevice::CountLocked(unsigned long ZRWaveAlsaStats::*pField)
{
    std::lock_guard<std::mutex> lock(g_mutexStats);
    return ++(g_stats.*pField);
}

void CAlsaDevice::ReportLocked(const char *pszWhat, unsigned long nCount)
{
    const Clock::time_point tNow = Clock::now();
    if (m_bReported && tNow - m_tLastReport < kReportGap)
        return;
    m_bReported = true;
    m_tLastReport = tNow;
    ZRPrintf("ZRAudio: ALSA %s \"%s\": %s (%lu so far in this process)\n", Direction(), m_name.c_str(), pszWhat,
             nCount);
}

} // namespace zrwave
