#include "ZRBase/ZRSignal.h"

#include <algorithm>
#include <new>

#include "ZRBase/ZRTypes.h"
#include "windows/LockReady.h"
#include "windows/SignalHandler.h"

struct IZRSignal::Slot {
    CZRObject *pReceiver;
    ZRSignalHandler pfnHandler;
    uint64_t nId;   // tells a slot from a later one of the same pair
    int nCalls;     // calls of this handler in progress, on any thread
    bool bDetached; // removed from the list, erased once no Commit walks it
};

namespace {

// The handler calls in progress on this thread, innermost first. Detach counts those of the
// handler it removes: a handler that detaches itself must not wait for its own call, while
// calls on other threads are waited for.
struct CallFrame {
    const void *pSignal;
    uint64_t nSlotId;
    const CallFrame *pOuter;
};
thread_local const CallFrame *t_pCalls = nullptr;

int CallsOnThisThread(const void *pSignal, uint64_t nSlotId)
{
    int n = 0;
    for (const CallFrame *p = t_pCalls; p; p = p->pOuter)
        n += p->pSignal == pSignal && p->nSlotId == nSlotId;
    return n;
}

} // namespace

// One Commit's walk over the slots. Counted, so that no slot is erased under it (indices stay
// valid while the lock is released); the last walk to end erases the detached slots.
struct IZRSignal::Walk {
    IZRSignal &sig;
    explicit Walk(IZRSignal &s) : sig(s) { ++sig.m_nWalks; }
    ~Walk()
    {
        if (--sig.m_nWalks == 0)
            std::erase_if(sig.m_slots, [](const Slot &slot) { return slot.bDetached; });
    }
};

// One handler call, made without the lock. Also on the way out of a handler that throws, the
// lock is taken back and the call uncounted, so that Detach never waits for it forever.
struct IZRSignal::Call {
    IZRSignal &sig;
    std::unique_lock<std::mutex> &held;
    size_t nIndex;
    CallFrame frame;

    Call(IZRSignal &s, std::unique_lock<std::mutex> &h, size_t i)
        : sig(s), held(h), nIndex(i), frame{&s, s.m_slots[i].nId, t_pCalls}
    {
        ++sig.m_slots[nIndex].nCalls;
        t_pCalls = &frame;
        held.unlock();
    }
    ~Call()
    {
        held.lock();
        t_pCalls = frame.pOuter;
        // Looked up again: an Attach during the call may have moved the slots.
        Slot &slot = sig.m_slots[nIndex];
        --slot.nCalls;
        if (slot.bDetached)
            sig.m_cvIdle.notify_all();
    }
};

IZRSignal::IZRSignal(int /*nFlags*/)
{
    // Should it fail here, the first lock tries again.
    MakeLockReady(m_lock);
}

IZRSignal::~IZRSignal() = default;

int IZRSignal::Attach(CZRObject *pReceiver, ZRSignalHandler pfnHandler)
{
    if (!ZRHandlerCallable(pReceiver, pfnHandler))
        return ERR_INVALID_ARG;
    // No memory for the slot, or on Windows for the lock's state: refused, as nothing may be
    // thrown out of the library.
    try {
        std::lock_guard<std::mutex> held(m_lock);
        for (const Slot &slot : m_slots) {
            if (!slot.bDetached && slot.pReceiver == pReceiver && slot.pfnHandler == pfnHandler)
                return ERR_FAIL;
        }
        m_slots.push_back(Slot{pReceiver, pfnHandler, ++m_nLastSlotId, 0, false});
    } catch (const std::exception &) {
        return ERR_FAIL;
    }
    return ERR_OK;
}

int IZRSignal::Detach(CZRObject *pReceiver, ZRSignalHandler pfnHandler)
{
    if (!pReceiver || !pfnHandler)
        return ERR_INVALID_ARG;
    std::unique_lock<std::mutex> held(m_lock);
    auto it = std::find_if(m_slots.begin(), m_slots.end(), [&](const Slot &slot) {
        return !slot.bDetached && slot.pReceiver == pReceiver && slot.pfnHandler == pfnHandler;
    });
    if (it == m_slots.end())
        return ERR_FAIL;
    if (m_nWalks == 0) {
        m_slots.erase(it); // no Commit in progress, so no call either
        return ERR_OK;
    }
    it->bDetached = true;
    const uint64_t nId = it->nId;
    const int nOwn = CallsOnThisThread(this, nId);
    m_cvIdle.wait(held, [&] {
        auto slot = std::find_if(m_slots.begin(), m_slots.end(), [nId](const Slot &s) { return s.nId == nId; });
        return slot == m_slots.end() || slot->nCalls <= nOwn;
    });
    return ERR_OK;
}

int IZRSignal::Commit(CZRObject *pSender, uint32_t nEvent, void *pParam1, void *pParam2)
{
    std::unique_lock<std::mutex> held(m_lock);
    Walk walk(*this);
    const size_t nSlots = m_slots.size(); // those attached later wait for the next Commit
    int nCalled = 0;
    for (size_t i = 0; i < nSlots; ++i) {
        if (m_slots[i].bDetached)
            continue;
        CZRObject *pReceiver = m_slots[i].pReceiver;
        const ZRSignalHandler pfnHandler = m_slots[i].pfnHandler;
        Call call(*this, held, i);
        ZRCallHandler(pReceiver, pfnHandler, pSender, nEvent, pParam1, pParam2);
        ++nCalled;
    }
    return nCalled;
}
