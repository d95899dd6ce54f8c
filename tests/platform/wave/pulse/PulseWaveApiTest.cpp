// The wave API on the sound-server backend, used as the capture and the playback use it:
// function callbacks that only post, buffers queued again from the test thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "testkit/PulseServer.h"
#include "PulseTestSupport.h"
#include "platform/ZRVirtualWave.h"
#include "platform/ZRWave.h"

using namespace pulsetest;

namespace {

using Clock = std::chrono::steady_clock;
constexpr UINT kHdr = sizeof(WAVEHDR);

// One callback, copied. The handle is a void pointer so that input and output messages share a
// queue; pHdr is only to be used once uMsg has shown a done or data message.
struct SMessage {
    void *hWave;
    UINT uMsg;
    WAVEHDR *pHdr;
};

// What the callbacks post, for the test thread to take.
class CMailbox {
public:
    void Post(const SMessage &message)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(message);
        m_cv.notify_all();
    }
    // Messages come out in the order they were posted, which the tests rely on when they match
    // headers by index. When the limit passes first, `message` is left as it was.
    bool Take(SMessage &message, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, limit, [&] { return !m_messages.empty(); }))
            return false;
        message = m_messages.front();
        m_messages.pop_front();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<SMessage> m_messages;
};

void CALLBACK InProc(HWAVEIN hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR)
{
    reinterpret_cast<CMailbox *>(dwInstance)->Post({hwi, uMsg, reinterpret_cast<WAVEHDR *>(dwParam1)});
}

void CALLBACK OutProc(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR)
{
    reinterpret_cast<CMailbox *>(dwInstance)->Post({hwo, uMsg, reinterpret_cast<WAVEHDR *>(dwParam1)});
}

// Headers with data blocks of their own.
struct SHeaders {
    // The headers point into `data`, which is sized once and must not grow afterwards. A copy of
    // this struct would still point into the blocks of the one it was copied from.
    explicit SHeaders(size_t nCount) : data(nCount * kBufferBytes), hdrs(nCount)
    {
        for (size_t i = 0; i < nCount; ++i) {
            hdrs[i].lpData = &data[i * kBufferBytes];
            hdrs[i].dwBufferLength = kBufferBytes;
        }
    }
    std::vector<char> data;
    std::vector<WAVEHDR> hdrs;
};

class PulseWaveApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZRWaveSetBackend("pulse"), 0);
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
    }
    // The mailbox outlives every callback.
    void TearDown() override
    {
        // The callbacks post to m_box through a raw pointer, and the fixture's members are
        // destroyed after TearDown, so the wait has to come here.
        ZRWaveWaitCallbacks();
        ZRWaveSetBackend(nullptr);
    }

    // Null stands for any failure, which lets a caller simply try again until the server is back.
    HWAVEIN OpenIn()
    {
        const WAVEFORMATEX format = Format();
        HWAVEIN hwi = nullptr;
        return waveInOpen(&hwi, 0, &format, reinterpret_cast<DWORD_PTR>(InProc), reinterpret_cast<DWORD_PTR>(&m_box),
                          CALLBACK_FUNCTION) == MMSYSERR_NOERROR
                   ? hwi
                   : nullptr;
    }
    HWAVEOUT OpenOut()
    {
        const WAVEFORMATEX format = Format();
        HWAVEOUT hwo = nullptr;
        return waveOutOpen(&hwo, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(OutProc),
                           reinterpret_cast<DWORD_PTR>(&m_box), CALLBACK_FUNCTION) == MMSYSERR_NOERROR
                   ? hwo
                   : nullptr;
    }
    static void Record(const WAVEHDR *pHdr, std::vector<int16_t> &recorded)
    {
        const auto *pSamples = reinterpret_cast<const int16_t *>(pHdr->lpData);
        // Takes only what was recorded, not the buffer's length: 960 bytes give 480 samples, and a
        // header handed back empty adds none.
        recorded.insert(recorded.end(), pSamples, pSamples + pHdr->dwBytesRecorded / 2);
    }
    // The order matters: the reset hands back buffers that are still queued, only then can their
    // headers be unprepared, and the close comes last, when the device holds none.
    static void CloseIn(HWAVEIN hwi, SHeaders &headers)
    {
        EXPECT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
        for (WAVEHDR &hdr : headers.hdrs)
            EXPECT_EQ(waveInUnprepareHeader(hwi, &hdr, kHdr), MMSYSERR_NOERROR);
        EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
    }

    zrtest::PulseServer m_server{"zr_wave"};
    CMailbox m_box;
};

} // namespace

TEST_F(PulseWaveApi, ATwoSecondToneWrittenWithWaveOutWriteComesBackBitExactThroughWaveIn)
{
    if (!m_server.BitExact())
        GTEST_SKIP() << m_server.ServerName() << " resamples through its 48 kHz graph, so nothing comes back bit-exact; "
                     "the tests that follow the sound through resampling cover it";
    ASSERT_EQ(waveInGetNumDevs(), 1u);
    ASSERT_EQ(waveOutGetNumDevs(), 1u);
    const HWAVEIN hwi = OpenIn();
    ASSERT_TRUE(hwi);
    const HWAVEOUT hwo = OpenOut();
    ASSERT_TRUE(hwo);
    // Full volume on both channels, since any scaling would change the samples and break the exact
    // comparison.
    ASSERT_EQ(waveOutSetVolume(hwo, 0xFFFFFFFFu), MMSYSERR_NOERROR);

    // 50 buffers of 480 samples hold 24000, or 3 s, for a 2 s tone. The spare second takes in the
    // silence before the sound arrives.
    SHeaders in(50);
    for (WAVEHDR &hdr : in.hdrs) {
        ASSERT_EQ(waveInPrepareHeader(hwi, &hdr, kHdr), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(hwi, &hdr, kHdr), MMSYSERR_NOERROR);
    }
    // Recording starts before the first write, so the beginning of the tone cannot be missed.
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    std::vector<int16_t> tone = Tone(2 * kRate);
    // Rounds up: 16000 samples need 34 buffers, 33 full ones and a last one of 160 samples, or 320
    // bytes. The headers point straight into `tone`, which must stay unchanged until they are all
    // done.
    std::vector<WAVEHDR> out((tone.size() + kBufferSamples - 1) / kBufferSamples);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].lpData = reinterpret_cast<char *>(&tone[i * kBufferSamples]);
        out[i].dwBufferLength = static_cast<DWORD>(2 * std::min(kBufferSamples, tone.size() - i * kBufferSamples));
        ASSERT_EQ(waveOutPrepareHeader(hwo, &out[i], kHdr), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(hwo, &out[i], kHdr), MMSYSERR_NOERROR);
    }

    std::vector<int16_t> recorded;
    size_t nPlayed = 0;
    size_t nRecorded = 0;
    SMessage message;
    // Both directions must finish, in whatever way their messages interleave. Each header is
    // expected back in the order it was queued; messages of other kinds are taken and ignored. The
    // limit applies to each wait, not to the whole loop.
    while (nPlayed < out.size() || nRecorded < in.hdrs.size()) {
        ASSERT_TRUE(m_box.Take(message, kLimit));
        if (message.uMsg == MM_WOM_DONE) {
            EXPECT_EQ(message.pHdr, &out[nPlayed++]);
        }
        if (message.uMsg == MM_WIM_DATA) {
            EXPECT_EQ(message.pHdr, &in.hdrs[nRecorded++]);
            EXPECT_EQ(message.pHdr->dwBytesRecorded, kBufferBytes);
            Record(message.pHdr, recorded);
        }
    }
    // The tone has no zero sample, so removing the zeros removes only silence. Equality then means
    // that no sample was lost, repeated or altered.
    EXPECT_TRUE(NonZero(recorded) == tone);

    CloseIn(hwi, in);
    for (WAVEHDR &hdr : out)
        EXPECT_EQ(waveOutUnprepareHeader(hwo, &hdr, kHdr), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
}

// The server dies and comes back while a capture and a playback run as the module's threads
// run them: the input sends its close message and is opened again, the output plays on under
// its handle, and the ramp it plays comes through unbroken after the return.
TEST_F(PulseWaveApi, AServerRestartClosesTheInputAndTheOutputPlaysOnUnderItsHandle)
{
    HWAVEIN hwi = OpenIn();
    ASSERT_TRUE(hwi);
    const HWAVEOUT hwo = OpenOut();
    ASSERT_TRUE(hwo);
    SHeaders in(6);
    SHeaders out(6);
    uint64_t nNextSample = 0;
    // Fills a header with the next 480 ramp samples and queues it. The position is never set back,
    // so the ramp runs on from buffer to buffer and across the restart.
    const auto write = [&](WAVEHDR &hdr) {
        auto *pSamples = reinterpret_cast<int16_t *>(hdr.lpData);
        for (size_t i = 0; i < kBufferSamples; ++i)
            pSamples[i] = RampAt(nNextSample++);
        EXPECT_EQ(waveOutWrite(hwo, &hdr, kHdr), MMSYSERR_NOERROR);
    };
    const auto startIn = [&] {
        for (WAVEHDR &hdr : in.hdrs) {
            // The headers are used again for the second input, so flags left from the first are
            // cleared before they are prepared anew.
            hdr.dwFlags = 0;
            ASSERT_EQ(waveInPrepareHeader(hwi, &hdr, kHdr), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInAddBuffer(hwi, &hdr, kHdr), MMSYSERR_NOERROR);
        }
        ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    };
    startIn();
    for (WAVEHDR &hdr : out.hdrs) {
        ASSERT_EQ(waveOutPrepareHeader(hwo, &hdr, kHdr), MMSYSERR_NOERROR);
        write(hdr);
    }

    // Runs the message loop until `done()`, at least every 10 ms: recorded buffers go back to
    // the input while it is open, played ones to the output with the next stretch of the ramp.
    std::vector<int16_t> recorded;
    bool bInClosed = false;
    const auto runUntil = [&](auto done) {
        const auto deadline = Clock::now() + kLimit;
        SMessage message;
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            if (!m_box.Take(message, std::chrono::milliseconds(10)))
                continue;
            // Handled before the input's checks, so that the output stays fed while the input is
            // closed or being opened again.
            if (message.uMsg == MM_WOM_DONE)
                write(*message.pHdr);
            if (message.hWave != hwi)
                continue; // the input closed before
            if (message.uMsg == MM_WIM_CLOSE)
                bInClosed = true;
            // Once the close message is seen, returned buffers are neither recorded nor queued
            // again, as the input no longer takes them.
            if (message.uMsg == MM_WIM_DATA && !bInClosed) {
                Record(message.pHdr, recorded);
                EXPECT_EQ(waveInAddBuffer(hwi, message.pHdr, kHdr), MMSYSERR_NOERROR);
            }
        }
        return true;
    };
    // 4000 samples are more than the six input buffers hold together (2880), so this also shows
    // that buffers queued again are filled again.
    ASSERT_TRUE(runUntil([&] { return HeardRamp(m_server, recorded, kRate / 2); }));

    m_server.Kill();
    ASSERT_TRUE(runUntil([&] { return bInClosed; }));
    // The close message does not release the handle: the reset, the unpreparing and the close are
    // still the caller's to do, and must succeed with the server gone.
    CloseIn(hwi, in);
    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    // As the capture thread does: open again on every turn until it works.
    ASSERT_TRUE(runUntil([&] { return (hwi = OpenIn()) != nullptr; }));
    // Left true until the new handle is in place, so the loop queued nothing on an input that had
    // not started.
    bInClosed = false;
    // The old samples would satisfy the next wait at once, and the ramp does not join up across
    // the outage.
    recorded.clear();
    startIn();
    ASSERT_TRUE(runUntil([&] { return HeardRamp(m_server, recorded, kRate / 2); }));
    size_t nHeard = 0;
    if (m_server.BitExact()) {
        EXPECT_TRUE(IsRampStretch(recorded, &nHeard));
    }

    CloseIn(hwi, in);
    // Done messages from this reset stay in the mailbox, because the loop no longer runs, so no
    // header is written again before it is unprepared.
    EXPECT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    for (WAVEHDR &hdr : out.hdrs)
        EXPECT_EQ(waveOutUnprepareHeader(hwo, &hdr, kHdr), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
}
