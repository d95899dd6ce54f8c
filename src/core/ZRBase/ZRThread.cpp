#include "ZRBase/ZRThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <string.h>

#if defined(__linux__)
#include <pthread.h>
#endif
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "ZRBase/ZRTypes.h"
#include "ZRRingT.h"
#include "windows/LockReady.h"
#include "windows/TimerPeriod.h"
#include "windows/WorkerThread.h"

#if !defined(_WIN32)
namespace {

// Counted in each child of fork, in that child: a state made under an older count lives in a
// child of the process that made it, without a call into the system on every lock.
std::atomic<unsigned> g_nForks{0};

unsigned ForkCount()
{
    static const bool s_bCounting =
        pthread_atfork(nullptr, nullptr, [] { g_nForks.fetch_add(1, std::memory_order_relaxed); }) == 0;
    (void)s_bCounting;
    return g_nForks.load(std::memory_order_relaxed);
}

} // namespace
#endif

// Runs are numbered from 1 in the order ThreadStart asks for them. A stop request covers every
// run up to a number, so "is run n still wanted" is one comparison, and an old body that was
// asked to stop keeps seeing that even when a newer run is already scheduled behind it. Every
// message carries the number of the run it was posted for; a run reads only its own, and the
// worker discards older ones before a run begins and after it ends.
struct CZRThread::State {
    struct Entry {
        CZRMessageT msg;
        uint64_t nRun = 0;
    };

    // More messages wait than the reserve holds: the ring grows to at least this many.
    static constexpr size_t kLeastGrowth = 8;

    explicit State(size_t nQueueReserve) : ring(nQueueReserve, kLeastGrowth) {}

    // The lock, made anew first in a child of fork. The parent's worker may have held it at the
    // fork, or waited on a condition: a lock nobody will release, and a condition whose next
    // notify waits for that waiter for ever. Only the thread that forked is in the child, so the
    // child's first call makes the three again before it takes the lock; ForgetWorkerOfParent
    // then forgets the worker itself.
    std::unique_lock<std::mutex> Lock()
    {
        AdoptAfterFork();
        return std::unique_lock<std::mutex>(lock);
    }
    void Relock(std::unique_lock<std::mutex> &held)
    {
        AdoptAfterFork();
        held.lock();
    }
    void AdoptAfterFork()
    {
#if !defined(_WIN32)
        const unsigned nNow = ForkCount();
        if (nNow == nForks)
            return;
        new (&lock) std::mutex();
        new (&cvMessage) std::condition_variable();
        new (&cvIdle) std::condition_variable();
        nForks = nNow;
#endif
    }

    std::mutex lock;
    std::condition_variable cvMessage; // a message arrived, or a stop was requested
    std::condition_variable cvIdle;    // the worker finished a run, or ended
    CZRWorkerThread worker;
    CZRWorkerThread::id workerId; // meaningful while bWorkerAlive
    bool bWorkerAlive = false;   // the worker has not yet finished its last run
    bool bOwnerGone = false;     // the object was destroyed from inside its own worker
    uint64_t nStartedRuns = 0;   // the newest run asked for
    uint64_t nStoppedRuns = 0;   // runs up to this one are asked to stop
    uint64_t nCancelledRuns = 0; // runs up to this one may not begin; >= nStoppedRuns
    uint64_t nBegunRuns = 0;     // the newest run the worker has begun
    uint64_t nExecuting = 0;     // the run the worker is in, 0 between runs
    char szName[16] = {};        // what Linux keeps of a thread name: 15 characters
#if !defined(_WIN32)
    pid_t workerPid = 0;         // the process the worker runs in
    unsigned nForks = ForkCount(); // the fork count the lock and the conditions were made under
#endif

    // Messages in the order posted, hence by run number too. Growing it is the only
    // allocation posting makes.
    CZRRingT<Entry> ring;

    bool OnWorker() const { return bWorkerAlive && CZRWorkerThread::CurrentId() == workerId; }

    // A child of fork has only the thread that forked: a worker that runs in the parent is not
    // there, and waiting for it would wait for ever. The child forgets it without touching it
    // (its thread object is neither joined nor destroyed there, which would act on the
    // parent's thread), and the runs it was asked for count as ended. Unless the fork was made
    // on the worker itself, which goes on in the child.
    void ForgetWorkerOfParent()
    {
#if !defined(_WIN32)
        if (!bWorkerAlive || workerPid == getpid() || CZRWorkerThread::CurrentId() == workerId)
            return;
        if (!new (std::nothrow) CZRWorkerThread(std::move(worker)))
            worker.detach();
        bWorkerAlive = false;
        workerId = CZRWorkerThread::id();
        nExecuting = 0;
        nBegunRuns = nStartedRuns;
        cvIdle.notify_all();
#endif
    }
    // Scheduled and not yet begun.
    bool RunDue() const { return nStartedRuns > nCancelledRuns && nStartedRuns > nBegunRuns; }
    // The newest run will still read what is posted now.
    bool NewestRunLive() const
    {
        return RunDue() || (nExecuting == nStartedRuns && nExecuting > nStoppedRuns);
    }

    // The oldest message waiting is one of run `nRun`.
    bool NextFor(uint64_t nRun) { return !ring.Empty() && ring.Front().nRun == nRun; }

    // Discards the messages of runs up to `nUpToRun`, telling the owner of each outside the
    // lock, since OnMessageCancel may post or query the thread.
    void Discard(std::unique_lock<std::mutex> &held, CZRThread *pOwner, uint64_t nUpToRun)
    {
        while (!ring.Empty() && ring.Front().nRun <= nUpToRun) {
            Entry entry = ring.PopFront();
            if (bOwnerGone)
                continue;
            held.unlock();
            pOwner->OnMessageCancel(entry.msg);
            Relock(held);
        }
    }

    template <typename F>
    void CallOwner(std::unique_lock<std::mutex> &held, F call)
    {
        if (bOwnerGone)
            return;
        held.unlock();
        call();
        Relock(held);
    }

    static void WorkerMain(std::shared_ptr<State> pState, CZRThread *pOwner)
    {
        State &st = *pState;
        NameThisThread(st.szName);
        std::unique_lock<std::mutex> held = st.Lock();
        do {
            while (!st.bOwnerGone && st.RunDue()) {
                const uint64_t nRun = st.nStartedRuns;
                st.nBegunRuns = nRun;
                st.nExecuting = nRun;
                st.Discard(held, pOwner, nRun - 1);
                st.CallOwner(held, [pOwner] { pOwner->OnThreadStart(); });
                st.CallOwner(held, [pOwner] {
                    // Its 10 ms message waits and its sleeps end on time on Windows too.
                    [[maybe_unused]] const CZRTimerPeriod fineTimer;
                    pOwner->OnThread();
                });
                st.CallOwner(held, [pOwner] { pOwner->OnThreadClose(); });
                // Also the messages of a scheduled run that a stop cancelled meanwhile.
                st.Discard(held, pOwner, nRun > st.nCancelledRuns ? nRun : st.nCancelledRuns);
                st.nExecuting = 0;
                st.cvIdle.notify_all();
            }
            // Posted for a run cancelled before it began. The lock is let go around each
            // OnMessageCancel, and a ThreadStart meanwhile found this worker alive and left the
            // run to it: the worker ends only once no run is due with the lock held throughout.
            st.Discard(held, pOwner, st.nCancelledRuns);
        } while (!st.bOwnerGone && st.RunDue());
        st.bWorkerAlive = false;
        st.workerId = CZRWorkerThread::id();
        st.cvIdle.notify_all();
    }

    static void NameThisThread(const char *pszName)
    {
#if defined(__linux__)
        if (pszName[0] != '\0')
            pthread_setname_np(pthread_self(), pszName);
#else
        (void)pszName;
#endif
    }
};

// No exception leaves the library: a DLL's caller may not be able to catch it (each DLL of a
// 32-bit mingw build unwinds with its own copy of the run-time). Without memory for the state
// the object is a thread that never starts (IsValid says so, and every operation fails).
CZRThread::CZRThread(const char *pszName, uint32_t /*nStackKiB*/, uint32_t nQueueReserve)
{
    try {
        m_pState = std::make_shared<State>(nQueueReserve);
    } catch (const std::bad_alloc &) {
        m_pState.reset();
        return;
    }
    if (!MakeLockReady(m_pState->lock)) {
        m_pState.reset();
        return;
    }
    if (pszName)
        strncpy(m_pState->szName, pszName, sizeof(m_pState->szName) - 1);
}

CZRThread::~CZRThread()
{
    if (!m_pState)
        return;
    State &st = *m_pState;
    std::unique_lock<std::mutex> held = st.Lock();
    st.ForgetWorkerOfParent();
    st.nStoppedRuns = st.nCancelledRuns = st.nStartedRuns;
    st.cvMessage.notify_all();
    if (st.OnWorker()) {
        // Destroyed from inside a run: the worker cannot be joined from itself. It keeps the
        // state alive and ends as soon as the body returns, without calling the object again.
        st.bOwnerGone = true;
        st.worker.detach();
        return;
    }
    st.cvIdle.wait(held, [&st] { return !st.bWorkerAlive; });
    if (st.worker.joinable())
        st.worker.join();
}

bool CZRThread::IsValid() const
{
    return m_pState != nullptr;
}

int CZRThread::ThreadStart()
{
    if (!m_pState)
        return ERR_FAIL;
    State &st = *m_pState;
    std::unique_lock<std::mutex> held = st.Lock();
    st.ForgetWorkerOfParent();
    if (st.RunDue())
        return ERR_OK; // one more run is scheduled already
    ++st.nStartedRuns;
    if (st.bWorkerAlive)
        return ERR_OK; // the worker begins it once the current body has returned
    // The previous worker has finished its last run; it takes no lock any more, so joining it
    // here is short and cannot deadlock.
    if (st.worker.joinable())
        st.worker.join();
    try {
        st.worker = CZRWorkerThread(this, State::WorkerMain, m_pState, this);
    } catch (const std::exception &) { // no thread (system_error) or no memory for its start
        --st.nStartedRuns;
        return ERR_FAIL;
    }
    st.workerId = st.worker.get_id();
#if !defined(_WIN32)
    st.workerPid = getpid();
#endif
    st.bWorkerAlive = true;
    return ERR_OK;
}

int CZRThread::ThreadStop()
{
    if (!m_pState)
        return ERR_OK;
    State &st = *m_pState;
    std::unique_lock<std::mutex> held = st.Lock();
    st.ForgetWorkerOfParent();
    const uint64_t nTarget = st.nStartedRuns;
    if (nTarget > st.nStoppedRuns) {
        // A scheduled run is cancelled at once; the body is told after the hook, so that the
        // hook may still prepare its end.
        if (nTarget > st.nCancelledRuns)
            st.nCancelledRuns = nTarget;
        held.unlock();
        OnThreadStop();
        st.Relock(held);
        if (nTarget > st.nStoppedRuns)
            st.nStoppedRuns = nTarget;
    }
    st.cvMessage.notify_all();
    if (st.OnWorker())
        return ERR_OK;
    // A run that another thread starts meanwhile is not ours to wait for.
    st.cvIdle.wait(held, [&st, nTarget] { return !st.bWorkerAlive || st.nBegunRuns > nTarget; });
    if (!st.bWorkerAlive && st.worker.joinable())
        st.worker.join();
    return ERR_OK;
}

int CZRThread::IsRunning()
{
    if (!m_pState)
        return 0;
    State &st = *m_pState;
    const std::unique_lock<std::mutex> held = st.Lock();
    if (st.OnWorker() && st.nExecuting != 0)
        return st.nExecuting > st.nStoppedRuns;
    return st.nStartedRuns > st.nStoppedRuns;
}

int CZRThread::PostMessageW(uint32_t nId, uintptr_t param1, uintptr_t param2, uint32_t /*nFlags*/)
{
    if (!m_pState)
        return ERR_FAIL;
    State &st = *m_pState;
    const std::unique_lock<std::mutex> held = st.Lock();
    if (!st.NewestRunLive())
        return ERR_FAIL;
    if (!st.ring.TryPushBack(State::Entry{CZRMessageT{nId, param1, param2}, st.nStartedRuns}))
        return ERR_FAIL;
    st.cvMessage.notify_one();
    return ERR_OK;
}

int CZRThread::GetMessageW(CZRMessageT &msg, uint32_t nTimeoutMs)
{
    if (!m_pState)
        return ERR_FAIL;
    State &st = *m_pState;
    std::unique_lock<std::mutex> held = st.Lock();
    if (!st.OnWorker() || st.nExecuting == 0)
        return ERR_FAIL;
    const uint64_t nRun = st.nExecuting;
    auto ready = [&st, nRun] { return st.NextFor(nRun) || nRun <= st.nStoppedRuns; };
    if (nTimeoutMs == 0xFFFFFFFFu)
        st.cvMessage.wait(held, ready);
    else
        st.cvMessage.wait_for(held, std::chrono::milliseconds(nTimeoutMs), ready);
    if (!st.NextFor(nRun))
        return ERR_FAIL;
    msg = st.ring.PopFront().msg;
    return ERR_OK;
}

void CZRThread::OnMessageCancel(CZRMessageT &) {}
void CZRThread::OnThreadStart() {}
void CZRThread::OnThreadStop() {}
void CZRThread::OnThreadClose() {}
int CZRThread::OnThread() { return 0; }
