/// @file
/// Signal handlers, and IZRSignal, the list of subscribers through which capture and file players
/// deliver their packets (IZRAudioCapture::Attach, IZRAudioWavPlay::Attach).
#pragma once

#include <stdint.h>

#if !defined(_MSC_VER)
#include <condition_variable>
#include <mutex>
#include <vector>
#endif

#include "ZRBase/ZRBaseExport.h"
#include "ZRBase/ZRObject.h"

#if defined(_WIN32)
#include "ZRBase/ZRSignalHandler.h"
#else
/// A handler: a member function of the receiving object, called with the sending object, the
/// event (`EVENT_AUDIO_FRAME`) and two parameters (the packet, null); its result is not read.
/// It runs on the sender's thread (ZRBase/ZRSignal.h's IZRSignal::Commit).
typedef int (CZRObject::*ZRSignalHandler)(CZRObject *pSender, uint32_t nEvent, void *pParam1, void *pParam2);

/// Casts a handler of a class derived from CZRObject to the signal's handler type:
/// `capture->Attach(&listener, ZR_HANDLER(&CListener::OnFrame))`.
#define ZR_HANDLER(member) (static_cast<ZRSignalHandler>(member))
#endif

// A host built for the Microsoft ABI never makes a signal: it attaches its handlers through the
// interfaces' Attach. The class holds C++ library types, whose size is that library's.
#if !defined(_MSC_VER)

/// A list of subscribers. Commit calls every attached handler on the committing thread, without
/// holding the signal's lock, so a handler may Attach, Detach or Commit again. A handler attached
/// during a Commit is first called by the next one. Commit allocates nothing.
///
/// Results: Attach gives 0, ERR_INVALID_ARG for a null receiver or handler, ERR_FAIL when that
/// pair is attached already. Detach gives 0, ERR_INVALID_ARG for nulls, ERR_FAIL for a pair that
/// is not attached. After Detach returns on another thread, that handler is not running and will
/// not be called again; a handler that detaches itself is not waited for.
///
/// A host meets it through the Attach and Detach of capture and of file players, which hand
/// their arguments to it and return its results unchanged.
class ZRBASE_API IZRSignal {
public:
    /// An empty list. `nFlags` is reserved; 0.
    explicit IZRSignal(int nFlags);
    /// Forgets every handler; no Commit may be running then.
    ~IZRSignal();
    IZRSignal(const IZRSignal &) = delete;
    IZRSignal &operator=(const IZRSignal &) = delete;

    /// Attaches `pfnHandler` of `pReceiver`, called from the next Commit on.
    /// @return 0, `ERR_INVALID_ARG` or `ERR_FAIL`, as above; `ERR_FAIL` also when memory is
    ///         short (nothing attached).
    int Attach(CZRObject *pReceiver, ZRSignalHandler pfnHandler);
    /// Detaches that pair, and waits for a call of it that is running on another thread.
    /// @return 0, `ERR_INVALID_ARG` or `ERR_FAIL`, as above.
    int Detach(CZRObject *pReceiver, ZRSignalHandler pfnHandler);
    /// Calls every attached handler, in the order attached, on this thread, with these
    /// arguments; returns when all have returned.
    /// @return The number of handlers called.
    int Commit(CZRObject *pSender, uint32_t nEvent, void *pParam1, void *pParam2);

private:
    struct Slot;
    struct Walk;
    struct Call;

    std::mutex m_lock;
    std::condition_variable m_cvIdle; // a call of a detached handler has returned
    // Detached slots stay in place while a Commit walks the list, so that its walk needs
    // neither a copy nor the lock during a call; the last walk to end removes them.
    std::vector<Slot> m_slots;
    int m_nWalks = 0;
    uint64_t m_nLastSlotId = 0;
};
#endif
