// The one thread from which the wave layer calls the application's callbacks. Whatever causes
// a callback (a wave call, a backend thread finishing a buffer) only queues it here, so a
// callback never runs inside the wave call that caused it, never on a backend's thread and
// never while a lock of the layer is held. One thread for all devices keeps each device's
// messages in the order they were queued.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ZRRingT.h"
#include "platform/ZRWave.h"

namespace zrwave {

// One callback to make, with the arguments the application receives.
struct SWaveCallback {
    LPWAVEINPROC pfnIn = nullptr;   // set for an input device
    LPWAVEOUTPROC pfnOut = nullptr; // set for an output device
    void *hWave = nullptr;
    UINT uMsg = 0;
    DWORD_PTR dwInstance = 0;
    DWORD_PTR dwParam1 = 0;

    void Call() const;
};

// Work that must run on the dispatcher thread, in turn with the callbacks queued before it.
class IDispatchTask {
public:
    virtual ~IDispatchTask() = default;
    virtual void RunTask() = 0;
};

class CCallbackDispatcher {
public:
    // Process-wide; never destroyed, so a device still open at exit finds it in place.
    static CCallbackDispatcher &Instance();

    // Starts the thread on the first call; false when it cannot be made (an address-space
    // limit, say), and every later call tries again. A device is opened only once this holds,
    // so that whatever it posts is delivered.
    bool Start();

    // Both only take the dispatcher's own lock, so they may be called with any other lock of
    // the layer held; nothing else is ever locked while that lock is held.
    void Post(const SWaveCallback &callback);
    void PostTask(std::shared_ptr<IDispatchTask> task);

    // Returns once everything posted before the call has been delivered or run. On the
    // dispatcher thread itself it returns at once: waiting there would wait for itself.
    void WaitDelivered();

    static bool OnDispatcherThread();

private:
    struct SItem {
        SWaveCallback callback;
        std::shared_ptr<IDispatchTask> task;
    };

    CCallbackDispatcher() = default;
    void Push(SItem item);
    void Run();

    // Room for every buffer of several devices coming back at once (a reset of 6 buffers on a
    // few devices is the largest burst the module makes) before the queue has to grow.
    static constexpr size_t kInitialCapacity = 256;

    std::mutex m_mutex;
    std::condition_variable m_cvWork;
    std::condition_variable m_cvDelivered;
    CZRRingT<SItem> m_queue{kInitialCapacity};
    uint64_t m_nPosted = 0;    // items ever posted
    uint64_t m_nDelivered = 0; // items ever finished, in posting order
    bool m_bStarted = false;
    std::atomic<std::thread::id> m_idDispatcher{};
};

} // namespace zrwave
