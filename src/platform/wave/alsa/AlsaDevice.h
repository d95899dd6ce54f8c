// What an input and an output device of the ALSA backend share: the PCM, the thread that
// drives it, the lock between that thread and the front's calls, and the handling of the
// PCM's errors: an xrun recovered and counted, a suspend resumed, and any other failure
// taken as the device gone.
//
// Each device has a thread of its own, which polls the PCM's descriptors and an eventfd by
// which the front's calls wake it, and does every read or write without blocking. One thread
// per device keeps a device whose plugin is slow (a sound server behind the "pulse" PCM), or
// one that is being reopened, from holding up the other direction; the module opens at most
// one of each.
#pragma once

#include <stdint.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "AlsaPcm.h"
#include "WaveBackend.h"
#include "ZRRingT.h"
#include "platform/ZRVirtualWave.h"

namespace zrwave {

// alsa-lib's own messages (a failed open, a plugin that cannot reach its server) are not
// written to standard error on the threads that hold one of these: the backend reports every
// failure itself, once, through the print sink, which a host can silence. Other threads of the
// process, a host's own among them, keep alsa-lib's handler.
class CAlsaQuiet {
public:
    CAlsaQuiet();
    ~CAlsaQuiet();
    CAlsaQuiet(const CAlsaQuiet &) = delete;
    CAlsaQuiet &operator=(const CAlsaQuiet &) = delete;

private:
    snd_local_error_handler_t m_pfnPrevious;
};

class CAlsaDevice : public IWaveDevice {
public:
    // Every device's counts, since the process started (ZRWaveAlsaGetStats).
    static void AllStats(ZRWaveAlsaStats *pStats);

    // For tests: holds the device's lock while the result lives, as a thread woken late would
    // be held: nothing is read or written meanwhile.
    std::unique_lock<std::mutex> HoldForTest() { return std::unique_lock<std::mutex>(m_mutex); }

protected:
    using Clock = std::chrono::steady_clock;

    CAlsaDevice(std::string name, bool bInput, IWaveDeviceEvents *pEvents);
    // The final class stops the thread in its own destructor (StopThread), while the thread
    // can still call into it.
    ~CAlsaDevice() override;

    // Opens the device's PCM into `pcm` (m_pcm, lock held, when not given); 0 or alsa-lib's
    // negative errno.
    int OpenPcm() { return OpenPcm(m_pcm); }
    int OpenPcm(CAlsaPcm &pcm) const;
    // Starts the thread, once the PCM is open.
    bool StartThread();
    void StopThread();
    // Makes the thread look again at what it waits for. Any thread, lock held or not.
    void Wake();

    // The thread's work, `lock` held (a device may let it go while it waits for something
    // slow). `nRevents` is what the PCM's descriptors said (0 when they were not polled or did
    // not fire).
    virtual void ServiceLocked(std::unique_lock<std::mutex> &lock, unsigned short nRevents) = 0;
    // Whether the thread polls the PCM now, and how long it may sleep at most (-1: until
    // woken); lock held.
    virtual bool WantsPcmLocked() const = 0;
    virtual int TimeoutMsLocked(Clock::time_point tNow) const = 0;

    // An error of a read or write, or of the PCM's state. Recovers from an xrun (counted in
    // the statistic `pXruns`, unless it is null, and reported, unless `bQuiet`) and a suspend,
    // and returns 0; or returns the error by which the PCM is gone, for DropPcmLocked.
    int RecoverLocked(int nError, unsigned long ZRWaveAlsaStats::*pXruns, const char *pszWhat, bool bQuiet);
    // Closes the PCM after a failure it cannot recover from, says so and calls
    // OnPcmLostLocked.
    void DropPcmLocked(int nError);
    // The PCM is closed: the buffers are the front's to hand back, and the loss is reported.
    virtual void OnPcmLostLocked() = 0;

    // Each xrun, suspend and loss is counted in the process's statistic and reported through
    // the print sink, one line a second at most for a device (the count says how many).
    void ReportLocked(const char *pszWhat, unsigned long nCount);
    // Returns the new count.
    unsigned long CountLocked(unsigned long ZRWaveAlsaStats::*pField);
    // Sound dropped after a stall (ZRWaveAlsaStats::dropped_ms).
    static void CountDroppedLocked(snd_pcm_uframes_t nFrames);
    // The PCM is suspended and asked to resume by the thread; it is not polled meanwhile.
    bool SuspendedLocked() const { return m_bSuspended; }

    const char *Direction() const { return m_bInput ? "capture" : "playback"; }

    // Buffers a device's ring holds before it grows: the module queues six per device.
    static constexpr size_t kInitialQueue = 8;
    // A suspended device asks to be resumed this often; one that is gone is looked for again.
    static constexpr unsigned kResumeRetryMs = 100;
    static constexpr unsigned kReopenRetryMs = 200;

    const std::string m_name;
    const bool m_bInput;
    IWaveDeviceEvents *const m_pEvents;

    // Guards all below, and every call on the PCM.
    std::mutex m_mutex;
    CAlsaPcm m_pcm;

private:
    void Run();
    // A suspended PCM (the machine slept) is asked to resume every kResumeRetryMs; it is not
    // polled meanwhile. 0, or the error by which the PCM is gone.
    int TryResumeLocked();

    int m_nWakeFd = -1;
    std::thread m_thread;
    bool m_bQuit = false;
    bool m_bSuspended = false;
    Clock::time_point m_tLastReport;
    bool m_bReported = false;
};

} // namespace zrwave
