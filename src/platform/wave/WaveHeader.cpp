#include "WaveHeader.h"

#include <mutex>

#include "WaveHandle.h"

namespace zrwave {

MMRESULT PrepareHeader(WAVEHDR *pHdr)
{
    std::lock_guard<std::mutex> state(StateLock());
    if (!pHdr->lpData)
        return MMSYSERR_INVALPARAM;
    StoreFlags(pHdr, LoadFlags(pHdr) | WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT UnprepareHeader(WAVEHDR *pHdr)
{
    std::lock_guard<std::mutex> state(StateLock());
    const DWORD dwFlags = LoadFlags(pHdr);
    if (dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    StoreFlags(pHdr, dwFlags & ~WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

} // namespace zrwave
