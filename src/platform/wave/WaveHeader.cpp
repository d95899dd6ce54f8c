/*
 * Loading and storing the flags are separate atomic steps; the lock joins them, so a flag change
 * made under it in between is not lost.
 */
#include "WaveHeader.h"

namespace zrwave {

MMRESULT PrepareHeader(WAVEHDR *pHdr, std::mutex &stateLock)
{
    std::lock_guard<std::mutex> state(stateLock);
    if (!pHdr->lpData)
        return MMSYSERR_INVALPARAM;
    StoreFlags(pHdr, LoadFlags(pHdr) | WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT UnprepareHeader(WAVEHDR *pHdr, std::mutex &stateLock)
{
    std::lock_guard<std::mutex> state(stateLock);
    const DWORD dwFlags = LoadFlags(pHdr);
    // Checked before the store, so a queued header keeps its prepared bit.
    if (dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    StoreFlags(pHdr, dwFlags & ~WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

} // namespace zrwave
