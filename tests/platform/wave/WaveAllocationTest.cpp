// Once a capture and a playback device have cycled their buffers for a while, further rounds
// allocate nothing: the layer's queues keep their room.
#include <stdlib.h>

#include <atomic>
#include <new>

#include "WaveTestSupport.h"

using namespace wavetest;

namespace {
std::atomic<long> g_nAllocations{0};
} // namespace

void *operator new(size_t nBytes)
{
    g_nAllocations++;
    if (void *p = malloc(nBytes ? nBytes : 1))
        return p;
    throw std::bad_alloc();
}
// The counting operator new takes its memory from malloc, so free is the matching release; the
// compiler cannot see that pairing through the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
#pragma GCC diagnostic pop

namespace {

// Remembers the last header back per direction without allocating.
struct SLastBack {
    std::atomic<WAVEHDR *> pIn{nullptr};
    std::atomic<WAVEHDR *> pOut{nullptr};
};
void CALLBACK LastIn(HWAVEIN, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR)
{
    if (uMsg == MM_WIM_DATA)
        reinterpret_cast<SLastBack *>(dwInstance)->pIn = reinterpret_cast<WAVEHDR *>(dwParam1);
}
void CALLBACK LastOut(HWAVEOUT, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR)
{
    if (uMsg == MM_WOM_DONE)
        reinterpret_cast<SLastBack *>(dwInstance)->pOut = reinterpret_cast<WAVEHDR *>(dwParam1);
}

} // namespace

TEST(WaveAllocation, SteadyRecordingAndPlayingAllocateNothing)
{
    ASSERT_EQ(ZRWaveSetBackend("virtual"), 0);
    ZRVirtualWaveReset();
    SLastBack last;
    const WAVEFORMATEX format = Format();
    HWAVEIN hwi = nullptr;
    HWAVEOUT hwo = nullptr;
    ASSERT_EQ(waveInOpen(&hwi, 0, &format, reinterpret_cast<DWORD_PTR>(&LastIn), reinterpret_cast<DWORD_PTR>(&last),
                         CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutOpen(&hwo, 0, &format, reinterpret_cast<DWORD_PTR>(&LastOut),
                          reinterpret_cast<DWORD_PTR>(&last), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    SBuffer in[6];
    SBuffer out[6];
    for (int i = 0; i < 6; ++i) {
        waveInPrepareHeader(hwi, &in[i].hdr, kHdr);
        waveInAddBuffer(hwi, &in[i].hdr, kHdr);
        waveOutPrepareHeader(hwo, &out[i].hdr, kHdr);
        waveOutWrite(hwo, &out[i].hdr, kHdr);
    }
    char played[kBufferBytes];

    // One round as the module's threads make it: 60 ms pass, one buffer comes back in each
    // direction and goes straight back to the device.
    auto round = [&] {
        ZRVirtualWaveAdvance(60);
        WAVEHDR *pIn = last.pIn.load();
        WAVEHDR *pOut = last.pOut.load();
        waveInUnprepareHeader(hwi, pIn, kHdr);
        pIn->dwFlags = 0;
        waveInPrepareHeader(hwi, pIn, kHdr);
        waveInAddBuffer(hwi, pIn, kHdr);
        waveOutUnprepareHeader(hwo, pOut, kHdr);
        pOut->dwFlags = 0;
        waveOutPrepareHeader(hwo, pOut, kHdr);
        waveOutWrite(hwo, pOut, kHdr);
        ZRVirtualWaveTakePlayed(played, sizeof played);
    };
    for (int i = 0; i < 20; ++i)
        round();
    const long nBefore = g_nAllocations.load();
    for (int i = 0; i < 200; ++i)
        round();
    const long nAllocated = g_nAllocations.load() - nBefore;

    EXPECT_EQ(nAllocated, 0);
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_INPUT), 6);
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT), 6);
    waveInReset(hwi);
    waveOutReset(hwo);
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    ZRWaveWaitCallbacks();
    ZRWaveSetBackend(nullptr);
}
