// Recording on the stepped clock: when buffers complete, what they hold, start, stop, reset,
// close and the loss of the device.
#include <numeric>

#include "WaveTestSupport.h"

using namespace wavetest;

namespace {

using WaveInput = WaveTest;

// Consecutive values make a lost, repeated or swapped sample show up in a comparison. The last
// value, first + nCount - 1, has to fit in 16 bits; the longest ramp used here, 480 * 12 samples
// from 0, ends at 5759.
std::vector<int16_t> Ramp(size_t nCount, int16_t first)
{
    std::vector<int16_t> samples(nCount);
    std::iota(samples.begin(), samples.end(), first);
    return samples;
}

// Copies the front of the data block as 16-bit samples. An odd last byte is dropped by the
// division, and dwBytes must not exceed the block's size, since nothing checks it here.
std::vector<int16_t> Samples(const SBuffer &buffer, DWORD dwBytes)
{
    std::vector<int16_t> samples(dwBytes / 2);
    memcpy(samples.data(), buffer.data.data(), samples.size() * 2);
    return samples;
}

} // namespace

TEST_F(WaveInput, BuffersCompleteFullOnlyWhenTheirTimeHasPassed)
{
    const std::span<SBuffer> buffers = Buffers(3);
    StartIn(buffers);
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_INPUT), 3);

    // The format runs at 16 bytes per ms, so 59 ms give 944 of the 960 bytes and nothing may come
    // back yet. The log is read without ZRWaveWaitCallbacks, so the test also relies on the
    // advance having delivered its callbacks when it returns.
    ZRVirtualWaveAdvance(59);
    EXPECT_EQ(m_log.Headers().size(), 0u);
    ZRVirtualWaveAdvance(1);
    ASSERT_EQ(m_log.Headers(), (std::vector<WAVEHDR *>{&buffers[0].hdr}));
    EXPECT_EQ(buffers[0].hdr.dwBytesRecorded, kBufferBytes);
    // This count was copied inside the callback, so it proves that the header was filled in before
    // the message was sent, not just by the time the test looks.
    EXPECT_EQ(m_log.Messages().back().dwBytesRecorded, kBufferBytes);

    ZRVirtualWaveAdvance(120);
    EXPECT_EQ(m_log.Headers(), (std::vector<WAVEHDR *>{&buffers[0].hdr, &buffers[1].hdr, &buffers[2].hdr}));
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_INPUT), 0);
}

TEST_F(WaveInput, PushedSamplesAreRecordedInOrderThenSilence)
{
    // 600 samples are one and a quarter buffers: 480 fill the first, and the remaining 120 open
    // the second, followed by 360 samples of silence.
    const std::vector<int16_t> pushed = Ramp(600, -300);
    ZRVirtualWavePushInput(pushed.data(), pushed.size());
    HWAVEIN hwi = OpenIn();
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    // Time with no buffer to record into uses up none of the pushed samples.
    ZRVirtualWaveAdvance(100);
    const std::span<SBuffer> buffers = Buffers(2);
    for (SBuffer &buffer : buffers) {
        // A new SBuffer holds zeros, so without this pattern the silence check would pass even if
        // the device never wrote the tail of the second buffer.
        std::fill(buffer.data.begin(), buffer.data.end(), 0x55);
        AddIn(hwi, buffer);
    }
    ZRVirtualWaveAdvance(120);

    std::vector<int16_t> expected(pushed.begin(), pushed.begin() + 480);
    EXPECT_EQ(Samples(buffers[0], kBufferBytes), expected);
    expected.assign(pushed.begin() + 480, pushed.end());
    expected.resize(480, 0);
    EXPECT_EQ(Samples(buffers[1], kBufferBytes), expected);
}

TEST_F(WaveInput, CompleteInputFinishesTheOldestBufferWithTheBytesGiven)
{
    const std::vector<int16_t> pushed = Ramp(1000, 1);
    ZRVirtualWavePushInput(pushed.data(), pushed.size());
    const std::span<SBuffer> buffers = Buffers(3);
    StartIn(buffers);

    // Completes the buffer early, without moving the clock. 400 bytes are 200 samples, and the
    // next buffer must go on at pushed sample 200, so the part of buffer 0 left empty costs no
    // input.
    ASSERT_EQ(ZRVirtualWaveCompleteInput(400), 0);
    EXPECT_EQ(buffers[0].hdr.dwBytesRecorded, 400u);
    EXPECT_EQ(Samples(buffers[0], 400), std::vector<int16_t>(pushed.begin(), pushed.begin() + 200));
    EXPECT_TRUE(buffers[0].hdr.dwFlags & WHDR_DONE);

    // Time already recorded into a buffer stays at its front.
    ZRVirtualWaveAdvance(30);
    // The 30 ms put samples 200 to 439 into buffer 1. The request for 5000 bytes is cut to what
    // the buffer holds, so samples 440 to 679 are added and the count is 960.
    ASSERT_EQ(ZRVirtualWaveCompleteInput(5000), 0);
    EXPECT_EQ(buffers[1].hdr.dwBytesRecorded, kBufferBytes);
    EXPECT_EQ(Samples(buffers[1], kBufferBytes), std::vector<int16_t>(pushed.begin() + 200, pushed.begin() + 680));

    // The count is in bytes and need not be a whole sample. This takes the last buffer, so the
    // call after it finds none and returns -1.
    ASSERT_EQ(ZRVirtualWaveCompleteInput(1), 0);
    EXPECT_EQ(buffers[2].hdr.dwBytesRecorded, 1u);
    EXPECT_EQ(ZRVirtualWaveCompleteInput(960), -1);
    EXPECT_EQ(m_log.Headers(), (std::vector<WAVEHDR *>{&buffers[0].hdr, &buffers[1].hdr, &buffers[2].hdr}));
}

TEST_F(WaveInput, RequeueingEachFilledBufferRecordsWithoutAGap)
{
    // Twelve buffers' worth of samples, 5760, pass through a ring of six, so each buffer is used
    // twice and any gap at a requeue breaks the ramp.
    const std::vector<int16_t> pushed = Ramp(480 * 12, 0);
    ZRVirtualWavePushInput(pushed.data(), pushed.size());
    const std::span<SBuffer> buffers = Buffers(6);
    HWAVEIN hwi = StartIn(buffers);

    std::vector<int16_t> recorded;
    for (int nRound = 0; nRound < 12; ++nRound) {
        WAVEHDR *pHdr = &buffers[nRound % 6].hdr;
        ASSERT_TRUE(AdvanceOneBuffer(pHdr)) << "round " << nRound;
        // The samples are copied before AddIn, which hands the block back to the device to be
        // overwritten in a later round.
        const int16_t *pSamples = reinterpret_cast<const int16_t *>(pHdr->lpData);
        recorded.insert(recorded.end(), pSamples, pSamples + pHdr->dwBytesRecorded / 2);
        EXPECT_EQ(waveInUnprepareHeader(hwi, pHdr, kHdr), MMSYSERR_NOERROR);
        pHdr->dwBytesRecorded = 0;
        // Clearing the flags keeps WHDR_DONE of the last round from being carried into the next
        // prepare.
        pHdr->dwFlags = 0;
        AddIn(hwi, buffers[nRound % 6]);
    }
    EXPECT_EQ(recorded, pushed);
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_INPUT), 6);
}

TEST_F(WaveInput, BuffersWaitForStartAndStopKeepsAllButTheCurrentOne)
{
    HWAVEIN hwi = OpenIn();
    const std::span<SBuffer> buffers = Buffers(3);
    for (SBuffer &buffer : buffers)
        AddIn(hwi, buffer);
    // Buffers reach the device only while it records.
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_INPUT), 0);
    ZRVirtualWaveAdvance(200);
    EXPECT_EQ(ZRVirtualWaveCompleteInput(960), -1);
    EXPECT_EQ(m_log.Headers().size(), 0u);

    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    // A second start succeeds and queues nothing twice: the device still holds three buffers.
    EXPECT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_INPUT), 3);
    // 90 ms fill the first buffer and half of the second, which makes buffer 1 the current one
    // when the stop comes.
    ZRVirtualWaveAdvance(90);
    ASSERT_EQ(m_log.Headers(), (std::vector<WAVEHDR *>{&buffers[0].hdr}));

    // The half-filled current buffer comes back; the last one stays queued.
    ASSERT_EQ(waveInStop(hwi), MMSYSERR_NOERROR);
    // Stopping again must not hand back another buffer; if it did, buffer 2 would appear in the
    // log below.
    EXPECT_EQ(waveInStop(hwi), MMSYSERR_NOERROR);
    ZRWaveWaitCallbacks();
    ASSERT_EQ(m_log.Headers(), (std::vector<WAVEHDR *>{&buffers[0].hdr, &buffers[1].hdr}));
    EXPECT_EQ(buffers[1].hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(buffers[2].hdr.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    ZRVirtualWaveAdvance(200);
    EXPECT_EQ(m_log.Headers().size(), 2u);

    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    // The stop left buffer 2 untouched, so a full 60 ms after the restart fills it from the front.
    ZRVirtualWaveAdvance(60);
    EXPECT_EQ(m_log.Headers().back(), &buffers[2].hdr);
    EXPECT_EQ(buffers[2].hdr.dwBytesRecorded, kBufferBytes);
}

TEST_F(WaveInput, ResetHandsBackEveryBufferInOrderAndStopsRecording)
{
    const std::span<SBuffer> buffers = Buffers(3);
    HWAVEIN hwi = StartIn(buffers);
    ZRVirtualWaveAdvance(30);

    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    ZRWaveWaitCallbacks();
    EXPECT_EQ(m_log.Headers(), (std::vector<WAVEHDR *>{&buffers[0].hdr, &buffers[1].hdr, &buffers[2].hdr}));
    for (SBuffer &buffer : buffers) {
        EXPECT_EQ(buffer.hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
        // Half of buffer 0's time had passed, yet it reports 0 bytes like the two that were never
        // reached: a reset discards what the current buffer holds.
        EXPECT_EQ(buffer.hdr.dwBytesRecorded, 0u);
    }
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_INPUT), 0);
    // With nothing queued a reset still succeeds and sends no message, which the count of 3 below
    // depends on.
    EXPECT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);

    // Recording resumes only with the next start.
    AddIn(hwi, buffers[0]);
    // These 60 ms pass while the device is stopped and do not count towards the buffer; it needs
    // another 60 ms after the start to complete.
    ZRVirtualWaveAdvance(60);
    EXPECT_EQ(m_log.Headers().size(), 3u);
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    ZRVirtualWaveAdvance(60);
    EXPECT_EQ(m_log.Headers().size(), 4u);
}

TEST_F(WaveInput, CloseWithBuffersQueuedFailsAndAfterResetSendsCloseLast)
{
    const std::span<SBuffer> buffers = Buffers(2);
    HWAVEIN hwi = StartIn(buffers);

    // A refused close leaves the handle usable and the buffers queued, so the first one still
    // completes on time.
    EXPECT_EQ(waveInClose(hwi), WAVERR_STILLPLAYING);
    ZRVirtualWaveAdvance(60);
    EXPECT_EQ(m_log.Headers().size(), 1u) << "the device records on after the failed close";

    // The reset returns the buffer still queued, which accounts for the second MM_WIM_DATA, and
    // only then can the close succeed.
    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_INPUT), 0);
    ZRWaveWaitCallbacks();
    EXPECT_EQ(m_log.Ids(), (std::vector<UINT>{MM_WIM_OPEN, MM_WIM_DATA, MM_WIM_DATA, MM_WIM_CLOSE}));
    EXPECT_EQ(waveInAddBuffer(hwi, &buffers[0].hdr, kHdr), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveInput, LostDeviceSendsCloseAndRecordsNoMoreUntilReopened)
{
    const std::span<SBuffer> buffers = Buffers(2);
    HWAVEIN hwi = StartIn(buffers);

    ZRVirtualWaveLoseDevice(ZR_VIRTUAL_INPUT);
    EXPECT_EQ(m_log.Ids(), (std::vector<UINT>{MM_WIM_OPEN, MM_WIM_CLOSE}));
    EXPECT_EQ(m_log.Messages().back().hWave, static_cast<void *>(hwi));
    // Losing the device a second time must not send another close message; the count of 2 below
    // covers this.
    ZRVirtualWaveLoseDevice(ZR_VIRTUAL_INPUT);
    ZRVirtualWaveAdvance(200);
    EXPECT_EQ(ZRVirtualWaveCompleteInput(960), -1);
    EXPECT_EQ(m_log.Ids().size(), 2u);
    // Unlike the output side, losing an input hands no buffers back. They stay marked as queued
    // until the owner resets the handle, which then yields the two data messages before the second
    // close message.
    EXPECT_EQ(buffers[0].hdr.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);

    // The owner closes it as after any close message: reset, close; a new open records.
    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
    ZRWaveWaitCallbacks();
    EXPECT_EQ(m_log.Ids(), (std::vector<UINT>{MM_WIM_OPEN, MM_WIM_CLOSE, MM_WIM_DATA, MM_WIM_DATA, MM_WIM_CLOSE}));

    HWAVEIN hwiAgain = OpenIn();
    ASSERT_EQ(waveInStart(hwiAgain), MMSYSERR_NOERROR);
    AddIn(hwiAgain, buffers[0]);
    ZRVirtualWaveAdvance(60);
    EXPECT_EQ(m_log.Messages().back().hWave, static_cast<void *>(hwiAgain));
    EXPECT_EQ(m_log.Messages().back().uMsg, UINT{MM_WIM_DATA});
}

TEST_F(WaveInput, LosingADeviceWhenNoneIsOpenDoesNothing)
{
    // No device is open after SetUp, so there is nobody to notify. The device opened afterwards
    // must record normally, which shows that the loss is not held over for the next open.
    ZRVirtualWaveLoseDevice(ZR_VIRTUAL_INPUT);
    ZRVirtualWaveLoseDevice(ZR_VIRTUAL_OUTPUT);
    StartIn(Buffers(1));
    ZRVirtualWaveAdvance(60);
    EXPECT_EQ(m_log.Ids(), (std::vector<UINT>{MM_WIM_OPEN, MM_WIM_DATA}));
}
