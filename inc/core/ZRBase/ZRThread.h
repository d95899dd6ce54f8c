#pragma once

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ZRBaseExport.h"
#include "ZRObject.h"

// One message of a CZRThread queue.
struct CZRMessageT {
    uint32_t nId = 0;
    uintptr_t param1 = 0;
    uintptr_t param2 = 0;
};

// A worker thread with a message queue. ThreadStart runs the virtual body OnThread on the
// worker; a body that loops tests IsRunning and waits on GetMessageW.
//
// - A run starts with an empty queue: messages left from an earlier run never reach a new one.
// - ThreadStart while a run is in progress or finishing schedules one more run, which begins
//   once the current body has returned; IsRunning is non-zero from ThreadStart on.
// - ThreadStop asks the body to end (IsRunning becomes 0) and cancels a scheduled run. From
//   another thread it returns after the body has returned; on the worker itself (from inside
//   the body) it returns at once. Neither call ever waits for the thread that makes it.
class ZRBASE_API CZRThread {
public:
    // `pszName` names the thread for debuggers (may be null). `nStackKiB`: stack size, 0 for the
    // platform's default. `nQueueReserve`: messages the queue holds without allocating, so that
    // posting does not allocate in steady state.
    CZRThread(const char *pszName, uint32_t nStackKiB, uint32_t nQueueReserve);
    virtual ~CZRThread();
    CZRThread(const CZRThread &) = delete;
    CZRThread &operator=(const CZRThread &) = delete;

    // Returns 0, or ERR_FAIL when no thread could be created.
    int ThreadStart();
    // Returns 0.
    int ThreadStop();

    // Non-zero from ThreadStart until a stop is requested. On the worker, it reports the run
    // that is executing there; elsewhere, the newest run started.
    virtual int IsRunning();

    // Queues a message; from any thread. Returns 0, or ERR_FAIL when no run is active.
    int PostMessageW(uint32_t nId, uintptr_t param1, uintptr_t param2, uint32_t nFlags);
    // On the worker: waits at most `nTimeoutMs` for a message. Returns 0 when it took one into
    // `msg`, non-zero otherwise.
    int GetMessageW(CZRMessageT &msg, uint32_t nTimeoutMs);

protected:
    // Called with each message that is discarded unread (at the start and end of a run).
    virtual void OnMessageCancel(CZRMessageT &msg);
    // On the worker, before and after each run of the body.
    virtual void OnThreadStart();
    // On the thread that requests a stop, when it does.
    virtual void OnThreadStop();
    virtual void OnThreadClose();
    // The body of one run. Returns its exit code.
    virtual int OnThread();

private:
    void WorkerMain();
    void DiscardQueue(std::unique_lock<std::mutex> &lock);

    const char *m_pszName;
    uint32_t m_nStackKiB;

    std::mutex m_lock;
    std::condition_variable m_cvMessage;
    std::condition_variable m_cvIdle;
    std::thread m_worker;
    std::thread::id m_workerId;
    bool m_bWorkerAlive = false;   // a worker thread exists and has not finished its last run
    uint64_t m_nStartedRuns = 0;   // runs asked for by ThreadStart
    uint64_t m_nStoppedRuns = 0;   // runs up to this number have been asked to stop
    uint64_t m_nExecutingRun = 0;  // the run whose body executes on the worker, 0 if none

    // A ring of messages; grows only when more than the reserve wait at once.
    std::vector<CZRMessageT> m_queue;
    size_t m_nHead = 0;
    size_t m_nCount = 0;
};
