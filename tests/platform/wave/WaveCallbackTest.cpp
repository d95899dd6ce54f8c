// Where and when callbacks run, what a callback may call, real-time pacing, and buffers
// finishing on the pacer's thread while another thread resets, closes or loses the device.
#include <atomic>
#include <chrono>
#include <map>

#include "testkit/WaitUntil.h"
#include "WaveTestSupport.h"

using namespace wavetest;
using namespace std::chrono_literals;

namespace {

using WaveCallbacks = WaveTest;

// Output and input headers both land in the log, so this one count covers buffers back from either
// direction.
size_t CountDone(CMessageLog &log) { return log.Headers().size(); }

} // namespace

// Each wave call goes through InCall, so that a message delivered while the call is still running
// shows up as bInWaveCall. That flag and the thread id are then checked for every message logged.
TEST_F(WaveCallbacks, NeverRunInsideTheCallThatCausedThemNorOnTheCallersThread)
{
    const WAVEFORMATEX format = Format();
    HWAVEOUT hwo = nullptr;
    ASSERT_EQ(InCall([&] {
                  return waveOutOpen(&hwo, 0, &format, reinterpret_cast<DWORD_PTR>(&LogWaveOut),
                                     reinterpret_cast<DWORD_PTR>(&m_log), CALLBACK_FUNCTION);
              }),
              MMSYSERR_NOERROR);
    const std::span<SBuffer> buffers = Buffers(3);
    for (SBuffer &buffer : buffers) {
        InCall([&] { return waveOutPrepareHeader(hwo, &buffer.hdr, kHdr); });
        InCall([&] { return waveOutWrite(hwo, &buffer.hdr, kHdr); });
    }
    // A buffer lasts 60 ms, so this finishes the first of the three by time and leaves the other
    // two for the reset to return.
    InCall([&] {
        ZRVirtualWaveAdvance(60);
        return 0;
    });
    EXPECT_EQ(InCall([&] { return waveOutReset(hwo); }), MMSYSERR_NOERROR);
    EXPECT_EQ(InCall([&] { return waveOutClose(hwo); }), MMSYSERR_NOERROR);
    ZRWaveWaitCallbacks();

    const std::vector<SMessage> messages = m_log.Messages();
    // One open, three done and one close message.
    ASSERT_EQ(messages.size(), 5u);
    for (const SMessage &message : messages) {
        EXPECT_FALSE(message.bInWaveCall);
        EXPECT_NE(message.thread, std::this_thread::get_id());
        EXPECT_EQ(message.thread, messages[0].thread) << "one thread keeps the order";
    }
}

namespace {
struct SSlowCallback {
    std::atomic<int> nReturned{0};
};
void CALLBACK SlowWaveOut(HWAVEOUT, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR, DWORD_PTR)
{
    // Leaves before touching the instance: the fixture closes the device, which can be after the
    // test's local SSlowCallback is gone.
    if (uMsg != MM_WOM_DONE)
        return;
    std::this_thread::sleep_for(20ms);
    // Counted after the sleep, so a wait that returned while a callback was still running would
    // find too low a number.
    reinterpret_cast<SSlowCallback *>(dwInstance)->nReturned++;
}
} // namespace

TEST_F(WaveCallbacks, WaitCallbacksReturnsOnlyOnceQueuedCallbacksHaveReturned)
{
    SSlowCallback slow;
    HWAVEOUT hwo = OpenOutWith(&SlowWaveOut, &slow);
    const std::span<SBuffer> buffers = Buffers(3);
    for (SBuffer &buffer : buffers)
        WriteOut(hwo, buffer);
    ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    ZRWaveWaitCallbacks();
    EXPECT_EQ(slow.nReturned.load(), 3);

    // The control calls that make devices report wait the same way.
    for (SBuffer &buffer : buffers)
        WriteOut(hwo, buffer);
    // 180 ms is three buffers of 60 ms. The count is read next with no wait in between, so the
    // advance itself must have waited: 3 from the reset plus 3 now make 6.
    ZRVirtualWaveAdvance(180);
    EXPECT_EQ(slow.nReturned.load(), 6);
}

namespace {
// On each buffer done on the first device, queues a buffer on the second, and uses the
// control functions, as a callback that needs no lock of the layer can.
struct SChainingCallback {
    // Both plain fields are filled in before the first device is opened, since the callback reads
    // them on another thread.
    HWAVEOUT hwoNext = nullptr;
    SBuffer *pNext = nullptr;
    std::atomic<int> nDone{0};
    // This and nQueuedSeen start at values the test does not expect, so a callback that never ran
    // cannot pass for a good one.
    std::atomic<MMRESULT> writeResult{MMSYSERR_ERROR};
    std::atomic<int> nQueuedSeen{-1};
};
void CALLBACK ChainingWaveOut(HWAVEOUT, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR, DWORD_PTR)
{
    auto *pChain = reinterpret_cast<SChainingCallback *>(dwInstance);
    if (uMsg != MM_WOM_DONE)
        return;
    pChain->writeResult = waveOutWrite(pChain->hwoNext, &pChain->pNext->hdr, kHdr);
    // Called from inside a callback, this must not wait for that same callback to return, or it
    // would hang here.
    ZRWaveWaitCallbacks();
    ZRVirtualWaveAdvance(0);
    // The buffer just written to the second device is the one still queued, hence the 1 the test
    // expects.
    pChain->nQueuedSeen = ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT);
    pChain->nDone++;
}
} // namespace

TEST_F(WaveCallbacks, ACallbackMayCallWaveFunctionsOnOtherHandlesAndTheControlFunctions)
{
    SChainingCallback chain;
    SBuffer &first = Buffers(1)[0];
    // Both references stay in use, so this second Buffers call must leave the first call's buffer
    // where it is.
    SBuffer &next = Buffers(1)[0];
    chain.hwoNext = OpenOut();
    chain.pNext = &next;
    // Prepared here because the callback only writes the buffer.
    ASSERT_EQ(waveOutPrepareHeader(chain.hwoNext, &next.hdr, kHdr), MMSYSERR_NOERROR);

    HWAVEOUT hwo = OpenOutWith(&ChainingWaveOut, &chain);
    WriteOut(hwo, first);

    ZRVirtualWaveAdvance(60);
    EXPECT_EQ(chain.nDone.load(), 1);
    EXPECT_EQ(chain.writeResult.load(), MMSYSERR_NOERROR);
    EXPECT_EQ(chain.nQueuedSeen.load(), 1);
    // The second buffer was queued only when the first 60 ms were over, so it needs 60 ms of its
    // own to finish.
    ZRVirtualWaveAdvance(60);
    EXPECT_EQ(m_log.Headers(), (std::vector<WAVEHDR *>{&next.hdr}));
}

namespace {
// Slow to return from every message, so a close that did not wait would return first.
struct SSlowCounts {
    std::atomic<int> nDone{0};
    std::atomic<int> nClose{0};
};
void CALLBACK SlowCountingWaveOut(HWAVEOUT, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR, DWORD_PTR)
{
    // Sleeps before looking at the message, so the counts rise late for the close as well as for
    // the buffers.
    std::this_thread::sleep_for(10ms);
    auto *pCounts = reinterpret_cast<SSlowCounts *>(dwInstance);
    if (uMsg == MM_WOM_DONE)
        pCounts->nDone++;
    if (uMsg == MM_WOM_CLOSE)
        pCounts->nClose++;
}

struct SClosingCallback {
    HWAVEOUT hwoToClose = nullptr;
    std::atomic<MMRESULT> closeResult{MMSYSERR_ERROR};
    std::atomic<int> nDone{0};
};
void CALLBACK ClosingWaveOut(HWAVEOUT, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR, DWORD_PTR)
{
    auto *pClosing = reinterpret_cast<SClosingCallback *>(dwInstance);
    if (uMsg != MM_WOM_DONE)
        return;
    pClosing->closeResult = waveOutClose(pClosing->hwoToClose);
    pClosing->nDone++;
}
} // namespace

TEST_F(WaveCallbacks, CloseReturnsOnlyOnceTheDevicesLastCallbacksHaveReturned)
{
    // On the heap and freed right after the close, so a callback after it would be caught. The
    // test closes the device itself, so it is not OpenOutWith's, which leaves it to the fixture.
    auto *pCounts = new SSlowCounts();
    const WAVEFORMATEX format = Format();
    HWAVEOUT hwo = nullptr;
    ASSERT_EQ(waveOutOpen(&hwo, 0, &format, reinterpret_cast<DWORD_PTR>(&SlowCountingWaveOut),
                          reinterpret_cast<DWORD_PTR>(pCounts), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    const std::span<SBuffer> buffers = Buffers(2);
    for (SBuffer &buffer : buffers)
        WriteOut(hwo, buffer);
    // Brings both buffers back with 10 ms of callback each. No ZRWaveWaitCallbacks follows, so the
    // counts below hold only if the close did the waiting.
    ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(pCounts->nDone.load(), 2);
    EXPECT_EQ(pCounts->nClose.load(), 1);
    delete pCounts;
}

TEST_F(WaveCallbacks, ACallbackMayCloseAnotherDeviceWithoutWaitingForItself)
{
    SClosingCallback closing;
    closing.hwoToClose = OpenOut();
    // Drops what opening the device to be closed has logged, so that the ids at the end hold its
    // close alone.
    m_log.Clear();
    HWAVEOUT hwo = OpenOutWith(&ClosingWaveOut, &closing);
    SBuffer &buffer = Buffers(1)[0];
    WriteOut(hwo, buffer);
    ZRVirtualWaveAdvance(60);
    EXPECT_EQ(closing.nDone.load(), 1);
    EXPECT_EQ(closing.closeResult.load(), MMSYSERR_NOERROR);
    // The callback thread was busy in ClosingWaveOut when the other device closed, so that
    // device's close message may still be due.
    ZRWaveWaitCallbacks();
    EXPECT_EQ(m_log.Ids(), (std::vector<UINT>{MM_WOM_CLOSE}));
}

TEST_F(WaveCallbacks, RealTimePacingCompletesBuffersNoSoonerThanTheyLast)
{
    HWAVEOUT hwo = OpenOut();
    HWAVEIN hwi = OpenIn();
    const std::span<SBuffer> out = Buffers(3);
    const std::span<SBuffer> in = Buffers(2);
    ZRVirtualWaveSetClock(ZR_VIRTUAL_REALTIME);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    for (SBuffer &buffer : in)
        AddIn(hwi, buffer);
    for (SBuffer &buffer : out)
        WriteOut(hwo, buffer);

    // Three output and two input buffers. The 30 s only bound a failing run.
    ASSERT_TRUE(zrtest::WaitUntil([&] { return CountDone(m_log) == 5; }, 1ms, 30s));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ZRVirtualWaveSetClock(ZR_VIRTUAL_STEPPED);
    // 180 ms of output; the pacer may count one tick (10 ms) from before the first write.
    EXPECT_GE(elapsed, 170ms);
    EXPECT_EQ(in[1].hdr.dwBytesRecorded, kBufferBytes);
    EXPECT_EQ(ZRVirtualWavePlayedBytes(), 3 * kBufferBytes);
}

TEST_F(WaveCallbacks, BuffersFinishingWhileResetsAndClosesRunComeBackExactlyOnce)
{
    // 1 ms buffers on the real-time clock, so the pacer finishes buffers while this thread
    // resets and closes the devices.
    constexpr DWORD kSmall = 16;
    // Buffers are written again right after a reset without waiting for their callbacks, so the
    // log can receive a header that is already in use again.
    m_log.SetReadHeaders(false);
    constexpr int kRounds = 200;
    const std::span<SBuffer> out = Buffers(4, kSmall);
    const std::span<SBuffer> in = Buffers(4, kSmall);
    ZRVirtualWaveSetClock(ZR_VIRTUAL_REALTIME);
    HWAVEOUT hwo = OpenOut();
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        for (SBuffer &buffer : out)
            WriteOut(hwo, buffer);
        HWAVEIN hwi = OpenIn();
        ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
        for (SBuffer &buffer : in)
            AddIn(hwi, buffer);
        // Sleeping in rounds 0, 3, 6 and so on makes the resets meet the buffers at different
        // stages, from barely queued to partly played.
        if (nRound % 3 == 0)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
        // OpenIn leaves its device to the fixture, but this one is closed already and must not be
        // closed a second time.
        m_vIn.clear();
    }
    // Pacing stops first and the pending callbacks drain next, so the log is complete before it is
    // counted.
    ZRVirtualWaveSetClock(ZR_VIRTUAL_STEPPED);
    ZRWaveWaitCallbacks();

    std::map<WAVEHDR *, int> counts;
    for (WAVEHDR *pHdr : m_log.Headers())
        counts[pHdr]++;
    for (const std::span<SBuffer> set : {out, in}) {
        for (int i = 0; i < 4; ++i) {
            // Each header goes out once a round: one lost return gives 199, one doubled gives 201.
            // A header never seen counts as 0.
            EXPECT_EQ(counts[&set[i].hdr], kRounds);
            // An exact match, so a WHDR_INQUEUE flag left behind fails too.
            EXPECT_EQ(set[i].hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
        }
    }
}

namespace {
// Counts each of four buffers back, so the writer knows which it may write again without
// reading headers that the layer may be changing.
struct SBackCounter {
    WAVEHDR *pFirst = nullptr;
    std::atomic<int> nBack[4] = {};
};
void CALLBACK CountingWaveOut(HWAVEOUT, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR)
{
    auto *pCounter = reinterpret_cast<SBackCounter *>(dwInstance);
    // The header's distance from pFirst is its index, so all four must lie in one array: &hdrs[2]
    // gives 2.
    if (uMsg == MM_WOM_DONE)
        pCounter->nBack[reinterpret_cast<WAVEHDR *>(dwParam1) - pCounter->pFirst]++;
}
} // namespace

TEST_F(WaveCallbacks, BuffersWrittenWhileTheDeviceIsLostComeBackExactlyOnce)
{
    constexpr DWORD kSmall = 16;
    constexpr int kRounds = 300;
    std::vector<char> data(4 * kSmall);
    WAVEHDR hdrs[4] = {};
    SBackCounter counter;
    // Set before the device opens, as the callback computes its index from it.
    counter.pFirst = hdrs;
    ZRVirtualWaveSetClock(ZR_VIRTUAL_REALTIME);
    HWAVEOUT hwo = OpenOutWith(&CountingWaveOut, &counter);
    for (int i = 0; i < 4; ++i) {
        hdrs[i].lpData = data.data() + i * kSmall;
        hdrs[i].dwBufferLength = kSmall;
        ASSERT_EQ(waveOutPrepareHeader(hwo, &hdrs[i], kHdr), MMSYSERR_NOERROR);
    }

    std::atomic<bool> bStop{false};
    // Takes the device away again and again, so that losses race with both the writes below and
    // the pacer.
    std::thread loser([&] {
        while (!bStop)
            ZRVirtualWaveLoseDevice(ZR_VIRTUAL_OUTPUT);
    });
    int nWritten[4] = {};
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        for (int i = 0; i < 4; ++i) {
            // Equal counts mean every earlier write of this buffer has come back, so it is free
            // again. At the start 0 equals 0 and the first write goes ahead.
            if (counter.nBack[i].load() == nWritten[i]) {
                ASSERT_EQ(waveOutWrite(hwo, &hdrs[i], kHdr), MMSYSERR_NOERROR);
                ++nWritten[i];
            }
        }
        std::this_thread::sleep_for(100us);
    }
    bStop = true;
    // No loss can run beyond this point, so the reset returns whatever is still queued and the
    // counts become final after the wait.
    loser.join();
    ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    ZRVirtualWaveSetClock(ZR_VIRTUAL_STEPPED);
    ZRWaveWaitCallbacks();
    for (int i = 0; i < 4; ++i) {
        // A second write needs a first return, so this shows that buffers really cycled during the
        // losses.
        EXPECT_GT(nWritten[i], 1);
        EXPECT_EQ(counter.nBack[i].load(), nWritten[i]);
        EXPECT_EQ(hdrs[i].dwFlags, WHDR_PREPARED | WHDR_DONE);
    }
}
