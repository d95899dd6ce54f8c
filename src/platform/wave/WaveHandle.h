// One open wave device as the application sees it through its handle: the headers it has
// queued, in order, their states, the device's messages, and the calls into its backend device.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "CallbackDispatcher.h"
#include "WaveBackend.h"
#include "ZRRingT.h"

namespace zrwave {

// The front's state lock. It guards every open device's queue and flags and the flags of every
// header while the front reads or changes them. It is never held while a backend or a callback
// runs; the dispatcher's lock is the only one taken inside it.
std::mutex &StateLock();

class CWaveHandle final : public IWaveDeviceEvents,
                          public IDispatchTask,
                          public std::enable_shared_from_this<CWaveHandle> {
public:
    // `callback` carries the application's function (none for CALLBACK_NULL) and instance data.
    CWaveHandle(bool bInput, void *hWave, const SWaveCallback &callback);

    bool IsInput() const { return m_bInput; }
    void *Handle() const { return m_hWave; }

    // Takes over the device the backend opened.
    void Attach(std::unique_ptr<IWaveDevice> device);
    // Sends the open message, once the application can use the handle.
    void PostOpen();

    // waveInAddBuffer / waveOutWrite of a header already checked for size.
    MMRESULT Queue(WAVEHDR *pHdr);
    MMRESULT Start();
    MMRESULT Stop();
    MMRESULT Reset();
    // Fails with WAVERR_STILLPLAYING while headers are queued. Once it has succeeded, every
    // call treats the handle as unknown.
    MMRESULT Close();
    MMRESULT SetVolume(DWORD dwVolume);
    MMRESULT GetVolume(DWORD *pdwVolume);

    void OnBufferDone(DWORD bytes) override;
    void OnDeviceLost() override;
    // An output device's loss, handled on the dispatcher thread (see OnDeviceLost).
    void RunTask() override;

private:
    struct SEntry {
        WAVEHDR *pHdr = nullptr;
        char *pData = nullptr; // as queued: the application must not change a queued header
        DWORD dwLength = 0;
        bool bSubmitted = false; // handed to the backend device
    };

    bool SubmitsLocked() const;
    // What Stop and Reset share: takes every buffer back from the backend device, then lets
    // `settleLocked` settle the queue under the state lock. With `bIfStarted`, a device that is
    // not recording is left alone.
    template <typename F>
    MMRESULT TakeBack(bool bIfStarted, F settleLocked);
    // Marks a header done and sends its data or done message; the front touches it no more.
    void HandBackLocked(const SEntry &entry, DWORD dwBytes);
    void MarkDoneLocked(const SEntry &entry, DWORD dwBytes);
    void PostLocked(UINT uMsg, DWORD_PTR dwParam1);
    SWaveCallback Message(UINT uMsg, DWORD_PTR dwParam1) const;

    // The module queues 6 buffers per device; a few more before the queue has to grow.
    static constexpr size_t kInitialQueue = 16;

    const bool m_bInput;
    void *const m_hWave;
    const SWaveCallback m_callback;

    // Serialises this device's calls into its backend device (Submit, Start, Reset, SetVolume,
    // destruction), which the backend may not get concurrently. Backend events never take it,
    // so a backend may hold its own locks while it reports.
    std::mutex m_mutexCall;
    std::unique_ptr<IWaveDevice> m_pDevice;    // under m_mutexCall
    bool m_bBackendStarted = false;            // under m_mutexCall
    std::vector<SEntry> m_vToSubmit;           // under m_mutexCall: scratch kept for its capacity

    // Under StateLock().
    CZRRingT<SEntry> m_queue{kInitialQueue}; // oldest first; submitted ones before the rest
    DWORD m_dwVolume = 0xFFFFFFFFu;
    bool m_bOpenPosted = false;
    bool m_bClosed = false;
    bool m_bStarted = false;     // input: recording between waveInStart and waveInStop/Reset
    bool m_bLost = false;        // input: the device went away and records no more
    bool m_bLossPending = false; // output: a loss waits for the dispatcher to hand buffers back
};

} // namespace zrwave
