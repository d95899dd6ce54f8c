// Once a capture and a playback device have cycled their buffers for a while, further rounds
// allocate nothing: the layer's queues keep their room. On the virtual backend's stepped
// clock, and through a real sound server of the test's own in real time.
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "testkit/AllocCounter.h"
#include "testkit/PulseServer.h"
#include "WaveTestSupport.h"

using namespace wavetest;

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

// Opens the input and the output device with the given callbacks and one instance, and queues
// all six buffers of each, as the module's capture and playback threads do.
void OpenAndQueue(DWORD_PTR inProc, DWORD_PTR outProc, DWORD_PTR instance, HWAVEIN &hwi, HWAVEOUT &hwo,
                  SBuffer (&in)[6], SBuffer (&out)[6])
{
    const WAVEFORMATEX format = Format();
    ASSERT_EQ(waveInOpen(&hwi, 0, &format, inProc, instance, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutOpen(&hwo, 0, &format, outProc, instance, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    for (int i = 0; i < 6; ++i) {
        waveInPrepareHeader(hwi, &in[i].hdr, kHdr);
        waveInAddBuffer(hwi, &in[i].hdr, kHdr);
        waveOutPrepareHeader(hwo, &out[i].hdr, kHdr);
        waveOutWrite(hwo, &out[i].hdr, kHdr);
    }
}

// A header back from its device goes straight back to it, as the module's threads send it.
void Requeue(HWAVEIN hwi, WAVEHDR *pHeader)
{
    waveInUnprepareHeader(hwi, pHeader, kHdr);
    pHeader->dwFlags = 0;
    waveInPrepareHeader(hwi, pHeader, kHdr);
    waveInAddBuffer(hwi, pHeader, kHdr);
}
void Requeue(HWAVEOUT hwo, WAVEHDR *pHeader)
{
    waveOutUnprepareHeader(hwo, pHeader, kHdr);
    pHeader->dwFlags = 0;
    waveOutPrepareHeader(hwo, pHeader, kHdr);
    waveOutWrite(hwo, pHeader, kHdr);
}

// Resets and closes both devices, waits for their last callbacks and leaves the backend.
void CloseBoth(HWAVEIN hwi, HWAVEOUT hwo)
{
    waveInReset(hwi);
    waveOutReset(hwo);
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    ZRWaveWaitCallbacks();
    ZRWaveSetBackend(nullptr);
}

} // namespace

TEST(WaveAllocation, SteadyRecordingAndPlayingAllocateNothing)
{
    ASSERT_EQ(ZRWaveSetBackend("virtual"), 0);
    ZRVirtualWaveReset();
    SLastBack last;
    HWAVEIN hwi = nullptr;
    HWAVEOUT hwo = nullptr;
    SBuffer in[6];
    SBuffer out[6];
    ASSERT_NO_FATAL_FAILURE(OpenAndQueue(reinterpret_cast<DWORD_PTR>(&LastIn), reinterpret_cast<DWORD_PTR>(&LastOut),
                                         reinterpret_cast<DWORD_PTR>(&last), hwi, hwo, in, out));
    char played[kBufferBytes];

    // One round as the module's threads make it: 60 ms pass, one buffer comes back in each
    // direction and goes straight back to the device.
    auto round = [&] {
        ZRVirtualWaveAdvance(60);
        Requeue(hwi, last.pIn.load());
        Requeue(hwo, last.pOut.load());
        ZRVirtualWaveTakePlayed(played, sizeof played);
    };
    for (int i = 0; i < 20; ++i)
        round();
    zrtest::CProcessAllocCounter allocations;
    for (int i = 0; i < 200; ++i)
        round();
    const uint64_t nAllocated = allocations.InProcess();

    EXPECT_EQ(nAllocated, 0u);
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_INPUT), 6);
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT), 6);
    CloseBoth(hwi, hwo);
}

namespace {

// Headers as their callbacks hand them back, in order, without allocating: the dispatcher
// thread writes, the test thread reads.
class CReturned {
public:
    void Push(WAVEHDR *pHeader)
    {
        const size_t n = m_nWritten.load(std::memory_order_relaxed);
        m_slots[n % m_slots.size()].store(pHeader, std::memory_order_relaxed);
        m_nWritten.store(n + 1, std::memory_order_release);
    }
    // The next header back, or null.
    WAVEHDR *Pop()
    {
        if (m_nRead == m_nWritten.load(std::memory_order_acquire))
            return nullptr;
        return m_slots[m_nRead++ % m_slots.size()].load(std::memory_order_relaxed);
    }
    size_t Count() const { return m_nWritten.load(std::memory_order_acquire); }

private:
    std::array<std::atomic<WAVEHDR *>, 64> m_slots{}; // more than are ever queued
    std::atomic<size_t> m_nWritten{0};
    size_t m_nRead = 0;
};

struct SReturned {
    CReturned in;
    CReturned out;
};
void CALLBACK ReturnedIn(HWAVEIN, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR)
{
    if (uMsg == MM_WIM_DATA)
        reinterpret_cast<SReturned *>(dwInstance)->in.Push(reinterpret_cast<WAVEHDR *>(dwParam1));
}
void CALLBACK ReturnedOut(HWAVEOUT, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR)
{
    if (uMsg == MM_WOM_DONE)
        reinterpret_cast<SReturned *>(dwInstance)->out.Push(reinterpret_cast<WAVEHDR *>(dwParam1));
}

} // namespace

// The server plays in real time: the test thread sends each buffer back as it comes, for about
// four seconds once the streams have run for two. Through the sound-server backend, or through
// the ALSA backend and alsa-plugins' pulse PCM, which the server's HOME makes ALSA's default.
void ExpectSteadyStreamingThroughAServerAllocatesNothing(const char *pszBackend)
{
    zrtest::PulseServer server("zr_alloc");
    ASSERT_TRUE(server.Start()) << server.Error();
    ASSERT_EQ(ZRWaveSetBackend(pszBackend), 0);
    SReturned returned;
    HWAVEIN hwi = nullptr;
    HWAVEOUT hwo = nullptr;
    SBuffer in[6];
    SBuffer out[6];
    ASSERT_NO_FATAL_FAILURE(OpenAndQueue(reinterpret_cast<DWORD_PTR>(&ReturnedIn),
                                         reinterpret_cast<DWORD_PTR>(&ReturnedOut),
                                         reinterpret_cast<DWORD_PTR>(&returned), hwi, hwo, in, out));
    auto run = [&](size_t nInBack, size_t nOutBack) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((returned.in.Count() < nInBack || returned.out.Count() < nOutBack) &&
               std::chrono::steady_clock::now() < deadline) {
            while (WAVEHDR *pIn = returned.in.Pop())
                Requeue(hwi, pIn);
            while (WAVEHDR *pOut = returned.out.Pop())
                Requeue(hwo, pOut);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    run(30, 30);
    zrtest::CProcessAllocCounter allocations;
    run(100, 100);
    const uint64_t nAllocated = allocations.InProcess();

    EXPECT_GE(returned.in.Count(), 100u);
    EXPECT_GE(returned.out.Count(), 100u);
    EXPECT_EQ(nAllocated, 0u);
    CloseBoth(hwi, hwo);
}

TEST(WaveAllocation, SteadyRecordingAndPlayingThroughASoundServerAllocateNothing)
{
    ExpectSteadyStreamingThroughAServerAllocatesNothing("pulse");
}

TEST(WaveAllocation, SteadyRecordingAndPlayingThroughAlsaAllocateNothing)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the pulse PCM's libpulse, not built for ThreadSanitizer, reports races inside itself";
#endif
    ExpectSteadyStreamingThroughAServerAllocatesNothing("alsa");
}
