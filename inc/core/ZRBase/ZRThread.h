/// @file
/// CZRThread, the base library's worker thread with a message queue, on which the module's
/// capture, playback and file-player threads run. The module's own; a host needs it only to
/// know what those threads do (and a host built for the Microsoft ABI does not see it).
#pragma once

#if defined(_MSC_VER)
#error "ZRBase/ZRThread.h is not part of what a host built for the Microsoft ABI sees of the base library: its face there is ZRObject.h, ZRSignal.h, ZRString.h, Packet.h, ZRTypes.h, ZRCodec.h and the sink of ZRPrintf.h (see ZRBase.h)"
#endif

#include <stdint.h>

#include <memory>

#include "ZRBase/ZRBaseExport.h"
#include "ZRBase/ZRObject.h"

/// One message of a CZRThread queue.
struct CZRMessageT {
    uint32_t nId = 0;      ///< What the message is; the poster and the body agree on the ids.
    uintptr_t param1 = 0;  ///< The first value, as posted.
    uintptr_t param2 = 0;  ///< The second value, as posted.
};

/// A worker thread with a message queue. ThreadStart runs the virtual body OnThread on the
/// worker; a body that loops tests IsRunning and waits on GetMessageW.
///
/// - A run starts with an empty queue: messages left from an earlier run never reach a new one
///   (they are discarded through OnMessageCancel); those posted once it was scheduled are its own.
/// - ThreadStart while a run is in progress or finishing schedules one more run, which begins
///   once the current body has returned; IsRunning is non-zero from ThreadStart on. So a caller
///   whose body reads messages must not call ThreadStart while a run is live: the messages
///   posted after the call belong to the scheduled run, and the live body never sees them.
/// - ThreadStop asks the body to end (IsRunning becomes 0) and cancels a scheduled run. From
///   another thread it returns after the body has returned; on the worker itself (from inside
///   the body) it returns at once. Neither call ever waits for the thread that makes it.
/// - The worker thread exists while runs are due: it ends after a run when no other is scheduled,
///   and the next ThreadStart makes a new one.
/// - In a child of fork the worker of the parent is not there (unless the fork was made on it):
///   ThreadStop and the destructor there return without waiting for it, and ThreadStart makes
///   a worker of the child's own.
/// - A derived class must call ThreadStop in its own destructor: the body and the hooks use its
///   members, which are gone by the time this base destructor runs. The base destructor only
///   stops and joins what is left, without calling any hook. Destroying the object from its own
///   body is allowed: the body must return at once, and the worker then ends without touching
///   the object again.
class ZRBASE_API CZRThread {
public:
    /// A thread object; no thread runs until ThreadStart.
    /// @param pszName Names the thread for debuggers (may be null; the first 15 characters are
    ///        used).
    /// @param nStackKiB Reserved (0): the worker gets the platform's default stack.
    /// @param nQueueReserve Messages the queue holds without allocating, so that posting does
    ///        not allocate in steady state.
    CZRThread(const char *pszName, uint32_t nStackKiB, uint32_t nQueueReserve);
    /// Stops and joins what is left of the worker, without calling any hook (see above).
    virtual ~CZRThread();
    CZRThread(const CZRThread &) = delete;
    CZRThread &operator=(const CZRThread &) = delete;

    /// False when construction found no memory for the thread's state: such an object never
    /// starts a thread, and its operations fail.
    bool IsValid() const;

    /// Starts a run of the body (or schedules one after the current run, as above).
    /// @return 0, or ERR_FAIL when no thread could be created.
    int ThreadStart();
    /// Asks the body to end and waits for it, as above.
    /// @return 0.
    int ThreadStop();

    /// Non-zero from ThreadStart until a stop is requested. On the worker, it reports the run
    /// that is executing there; elsewhere, the newest run started.
    virtual int IsRunning();

    /// Queues a message for the newest run; from any thread. Returns 0, or ERR_FAIL when no run
    /// will read it (none started, the newest asked to stop, or ended). `nFlags` is reserved; 0.
    int PostMessageW(uint32_t nId, uintptr_t param1, uintptr_t param2, uint32_t nFlags);
    /// On the worker: waits at most `nTimeoutMs` (kZRWaitForever: without limit) for a message of
    /// the run executing there. Returns 0 when it took one into `msg`, non-zero otherwise; once the
    /// run has been asked to stop it no longer waits.
    int GetMessageW(CZRMessageT &msg, uint32_t nTimeoutMs);

protected:
    /// Called on the worker with each message that is discarded unread (at the start and end of
    /// a run).
    virtual void OnMessageCancel(CZRMessageT &msg);
    /// On the worker, before each run of the body.
    virtual void OnThreadStart();
    /// On the thread that requests a stop, just before the body is told.
    virtual void OnThreadStop();
    /// On the worker, after each run of the body has returned.
    virtual void OnThreadClose();
    /// The body of one run. Returns its exit code.
    virtual int OnThread();

private:
    // The worker holds the state too, so that it can end safely when the object is destroyed
    // from inside its own body.
    struct State;
    std::shared_ptr<State> m_pState;
};
