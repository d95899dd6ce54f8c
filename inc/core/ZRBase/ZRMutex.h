/// @file
/// CZRMutex, the base library's lock, and CZRGuard, which holds one for a scope. The module's
/// own; a host needs neither (and a host built for the Microsoft ABI does not see them).
#pragma once

#if defined(_MSC_VER)
#error "ZRBase/ZRMutex.h is not part of what a host built for the Microsoft ABI sees of the base library: its face there is ZRObject.h, ZRSignal.h, ZRString.h, Packet.h, ZRTypes.h, ZRCodec.h and the sink of ZRPrintf.h (see ZRBase.h)"
#endif

#include <stdint.h>

#include <mutex>

#include "ZRBase/ZRBaseExport.h"
#include "ZRBase/ZRObject.h"
#include "ZRBase/ZRTypes.h"

/// A recursive lock, like the platform's critical sections: the thread that holds it may enter
/// it again and must leave it as often.
class ZRBASE_API CZRMutex : public CZRObject {
public:
    /// An unlocked lock.
    CZRMutex();
    /// Destroys the lock, which no thread may hold then.
    ZR_OBJECT_DESTRUCTOR(CZRMutex);
    CZRMutex(const CZRMutex &) = delete;
    CZRMutex &operator=(const CZRMutex &) = delete;

    /// Waits at most `nTimeoutMs` (kZRWaitForever: without limit). Returns 0 once held, ERR_FAIL
    /// on timeout (or, on Windows, when memory is too short to make the lock's state).
    int Enter(uint32_t nTimeoutMs = kZRWaitForever);
    /// Leaves the lock once; the thread that entered it calls this as often as it entered.
    void Leave();

private:
    std::recursive_timed_mutex m_mutex;
};

/// Holds a CZRMutex for its own lifetime.
class ZRBASE_API CZRGuard {
public:
    /// Enters `mutex`, waiting without limit.
    explicit CZRGuard(CZRMutex &mutex) : m_mutex(mutex), m_bHeld(mutex.Enter() == 0) {}
    /// Leaves the lock, if entering it succeeded.
    ~CZRGuard()
    {
        if (m_bHeld)
            m_mutex.Leave();
    }
    CZRGuard(const CZRGuard &) = delete;
    CZRGuard &operator=(const CZRGuard &) = delete;

private:
    CZRMutex &m_mutex;
    bool m_bHeld;
};
