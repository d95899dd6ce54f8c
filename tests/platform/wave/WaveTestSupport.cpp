/*
 * Implements the fixture and the log on which the wave tests stand. A test opens a device through
 * the fixture, which passes its log's address as the callback's instance data; the callbacks turn
 * each message into a record and append it under a mutex, and the test reads copies back. Setup
 * selects and resets the virtual backend. Teardown resets and closes the handles that were opened,
 * waits for the last callbacks and checks that no virtual device stays open. Log and buffers are
 * fixture members, so they outlive that teardown.
 */
#include "WaveTestSupport.h"

namespace wavetest {

// One flag per thread, so a callback on another thread reads false even while a call is in
// progress here.
thread_local bool t_bInWaveCall = false;

WAVEFORMATEX Format()
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    // The fields depend on each other: 1 channel of 16 bits makes a 2-byte block, and 8000 of
    // those make 16000 bytes per second. kBufferBytes counts on this for its 60 ms.
    format.nSamplesPerSec = 8000;
    format.nAvgBytesPerSec = 16000;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    return format;
}

void CMessageLog::Add(const SMessage &message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back(message);
}

// Returns a copy taken under the lock, so Ids and Headers can walk it while callbacks go on
// adding.
std::vector<SMessage> CMessageLog::Messages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

std::vector<UINT> CMessageLog::Ids()
{
    std::vector<UINT> ids;
    for (const SMessage &message : Messages())
        ids.push_back(message.uMsg);
    return ids;
}

std::vector<WAVEHDR *> CMessageLog::Headers()
{
    std::vector<WAVEHDR *> headers;
    for (const SMessage &message : Messages()) {
        if (message.uMsg == MM_WIM_DATA || message.uMsg == MM_WOM_DONE)
            headers.push_back(reinterpret_cast<WAVEHDR *>(message.dwParam1));
    }
    return headers;
}

void CMessageLog::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

namespace {
void Log(void *hWave, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2)
{
    SMessage message{hWave, uMsg, dwInstance, dwParam1, dwParam2, std::this_thread::get_id(), t_bInWaveCall, 0, 0};
    CMessageLog *pLog = reinterpret_cast<CMessageLog *>(dwInstance);
    // Only these two messages carry a header in dwParam1; for the others both fields stay 0.
    if ((uMsg == MM_WIM_DATA || uMsg == MM_WOM_DONE) && pLog->ReadsHeaders()) {
        const WAVEHDR *pHdr = reinterpret_cast<const WAVEHDR *>(dwParam1);
        message.dwFlags = pHdr->dwFlags;
        message.dwBytesRecorded = pHdr->dwBytesRecorded;
    }
    pLog->Add(message);
}
} // namespace

void CALLBACK LogWaveIn(HWAVEIN hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2)
{
    Log(hwi, uMsg, dwInstance, dwParam1, dwParam2);
}

void CALLBACK LogWaveOut(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2)
{
    Log(hwo, uMsg, dwInstance, dwParam1, dwParam2);
}

void SBuffer::SetSize(DWORD dwBytes)
{
    // At least one byte is allocated so that lpData points to real storage even for length 0. The
    // assignment may move the block, so a queued buffer must not be resized.
    data.assign(dwBytes ? dwBytes : 1, 0);
    hdr.lpData = data.data();
    hdr.dwBufferLength = dwBytes;
}

std::span<SBuffer> WaveTest::Buffers(size_t nCount, DWORD dwBytes)
{
    // Each array stays where it is when m_vBuffers grows, which keeps the header pointers held by
    // a device valid.
    m_vBuffers.emplace_back(new SBuffer[nCount]);
    const std::span<SBuffer> buffers(m_vBuffers.back().get(), nCount);
    for (SBuffer &buffer : buffers)
        buffer.SetSize(dwBytes);
    return buffers;
}

void WaveTest::SetUp()
{
    ASSERT_EQ(ZRWaveSetBackend("virtual"), 0);
    ZRVirtualWaveReset();
}

void WaveTest::TearDown()
{
    // Reset comes first because a close is refused while buffers are queued. The results are
    // ignored, since a test may already have closed the handle itself.
    for (HWAVEIN hwi : m_vIn) {
        waveInReset(hwi);
        waveInClose(hwi);
    }
    for (HWAVEOUT hwo : m_vOut) {
        waveOutReset(hwo);
        waveOutClose(hwo);
    }
    // Late callbacks still write to m_log, so they have to finish before the fixture is destroyed.
    ZRWaveWaitCallbacks();
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_INPUT), 0);
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT), 0);
    ZRVirtualWaveReset();
    ZRWaveSetBackend(nullptr);
}

HWAVEIN WaveTest::OpenIn()
{
    const WAVEFORMATEX format = Format();
    HWAVEIN hwi = nullptr;
    EXPECT_EQ(waveInOpen(&hwi, 0, &format, reinterpret_cast<DWORD_PTR>(&LogWaveIn),
                         reinterpret_cast<DWORD_PTR>(&m_log), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    if (hwi)
        m_vIn.push_back(hwi);
    // Waiting here puts the open message first in the log, so tests can compare the whole sequence
    // of ids.
    ZRWaveWaitCallbacks();
    return hwi;
}

HWAVEOUT WaveTest::OpenOut()
{
    const WAVEFORMATEX format = Format();
    HWAVEOUT hwo = nullptr;
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&LogWaveOut),
                          reinterpret_cast<DWORD_PTR>(&m_log), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    if (hwo)
        m_vOut.push_back(hwo);
    ZRWaveWaitCallbacks();
    return hwo;
}

void WaveTest::AddIn(HWAVEIN hwi, SBuffer &buffer)
{
    EXPECT_EQ(waveInPrepareHeader(hwi, &buffer.hdr, kHdr), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInAddBuffer(hwi, &buffer.hdr, kHdr), MMSYSERR_NOERROR);
}

void WaveTest::WriteOut(HWAVEOUT hwo, SBuffer &buffer)
{
    EXPECT_EQ(waveOutPrepareHeader(hwo, &buffer.hdr, kHdr), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(hwo, &buffer.hdr, kHdr), MMSYSERR_NOERROR);
}

HWAVEIN WaveTest::StartIn(std::span<SBuffer> buffers)
{
    HWAVEIN hwi = OpenIn();
    EXPECT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    for (SBuffer &buffer : buffers)
        AddIn(hwi, buffer);
    return hwi;
}

::testing::AssertionResult WaveTest::AdvanceOneBuffer(const WAVEHDR *pExpected)
{
    // Clearing first limits the count to this step, so earlier messages are lost to the test.
    m_log.Clear();
    ZRVirtualWaveAdvance(60);
    const std::vector<WAVEHDR *> headers = m_log.Headers();
    if (headers.size() != 1)
        return ::testing::AssertionFailure() << headers.size() << " headers came back, not 1";
    if (headers[0] != pExpected)
        return ::testing::AssertionFailure() << "header " << headers[0] << " came back, not " << pExpected;
    return ::testing::AssertionSuccess();
}

} // namespace wavetest
