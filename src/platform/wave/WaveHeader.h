// Preparing and unpreparing a header: only its WHDR_PREPARED state changes, under the front's
// state lock (which the caller passes), since a header may be queued on a device whose backend
// is finishing it.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/ZRWave.h"

namespace zrwave {

// The layer changes a queued header's dwFlags on a backend's thread while its owner may be
// reading them on another, to see whether it is done (the playback feeder does, looking for a
// free header). Every access of the layer is therefore atomic; a release store of WHDR_DONE
// also publishes the dwBytesRecorded written before it.
inline DWORD LoadFlags(WAVEHDR *pHdr) { return std::atomic_ref<DWORD>(pHdr->dwFlags).load(std::memory_order_acquire); }
inline void StoreFlags(WAVEHDR *pHdr, DWORD dwFlags)
{
    std::atomic_ref<DWORD>(pHdr->dwFlags).store(dwFlags, std::memory_order_release);
}

// Both take a header already checked for size. Preparing a prepared header and unpreparing
// an unprepared one change nothing and succeed.
MMRESULT PrepareHeader(WAVEHDR *pHdr, std::mutex &stateLock);
// WAVERR_STILLPLAYING while the header is queued.
MMRESULT UnprepareHeader(WAVEHDR *pHdr, std::mutex &stateLock);

} // namespace zrwave
