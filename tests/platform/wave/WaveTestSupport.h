// What the wave tests share: a log of every callback with where it ran, buffers with their
// headers, and a fixture that selects the virtual backend and cleans up after each test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/ZRVirtualWave.h"
#include "platform/ZRWave.h"

namespace wavetest {

constexpr DWORD kBufferBytes = 960; // 60 ms of the format
constexpr UINT kHdr = sizeof(WAVEHDR);

WAVEFORMATEX Format();

// Set by InCall around a wave call on this thread: a callback that found it set would have
// run inside the call.
extern thread_local bool t_bInWaveCall;
template <typename F>
auto InCall(F f)
{
    t_bInWaveCall = true;
    auto result = f();
    t_bInWaveCall = false;
    return result;
}

struct SMessage {
    void *hWave;
    UINT uMsg;
    DWORD_PTR dwInstance;
    DWORD_PTR dwParam1;
    DWORD_PTR dwParam2;
    std::thread::id thread;
    bool bInWaveCall;
    DWORD dwFlags;         // of the header in dwParam1, as the callback saw it
    DWORD dwBytesRecorded; // likewise
};

class CMessageLog {
public:
    void Add(const SMessage &message);
    std::vector<SMessage> Messages();
    // The messages' ids, and the headers of the data/done messages, in order.
    std::vector<UINT> Ids();
    std::vector<WAVEHDR *> Headers();
    void Clear();
    // Whether the callback copies the header's state; off where a header may already be queued
    // again when its earlier message arrives, since the layer may then be changing it.
    void SetReadHeaders(bool bRead) { m_bReadHeaders = bRead; }
    bool ReadsHeaders() const { return m_bReadHeaders; }

private:
    std::atomic<bool> m_bReadHeaders{true};
    std::mutex m_mutex;
    std::vector<SMessage> m_messages;
};

// The callbacks the fixture opens with; their instance data is a CMessageLog.
void CALLBACK LogWaveIn(HWAVEIN hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2);
void CALLBACK LogWaveOut(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2);

// A header with its own data block.
struct SBuffer {
    explicit SBuffer(DWORD dwBytes = kBufferBytes) { SetSize(dwBytes); }
    SBuffer(const SBuffer &) = delete;
    SBuffer &operator=(const SBuffer &) = delete;
    void SetSize(DWORD dwBytes);
    WAVEHDR hdr{};
    std::vector<char> data;
};

class WaveTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Open with the log as callback and wait for the open message; fail the test otherwise.
    HWAVEIN OpenIn();
    HWAVEOUT OpenOut();
    // Open with a callback of the test's own and `pInstance` as its data; fail the test
    // otherwise. Nothing waits for the open message: it is that callback's.
    template <typename Proc, typename Instance>
    HWAVEOUT OpenOutWith(Proc *pProc, Instance *pInstance)
    {
        const WAVEFORMATEX format = Format();
        HWAVEOUT hwo = nullptr;
        EXPECT_EQ(waveOutOpen(&hwo, 0, &format, reinterpret_cast<DWORD_PTR>(pProc),
                              reinterpret_cast<DWORD_PTR>(pInstance), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        if (hwo)
            m_vOut.push_back(hwo);
        return hwo;
    }
    // Prepare and queue; expect both to succeed.
    void AddIn(HWAVEIN hwi, SBuffer &buffer);
    void WriteOut(HWAVEOUT hwo, SBuffer &buffer);
    // OpenIn, start and AddIn each of `buffers`: a device recording, as the capture thread
    // starts one.
    HWAVEIN StartIn(std::span<SBuffer> buffers);

    // Clears the log, advances the virtual clock by one buffer (60 ms) and checks that exactly
    // one header came back, `pExpected`: the next of a ring that the test keeps queued.
    ::testing::AssertionResult AdvanceOneBuffer(const WAVEHDR *pExpected);

    // Buffers that live until the fixture is gone, so that TearDown can still reset devices
    // on which a test left them queued.
    std::span<SBuffer> Buffers(size_t nCount, DWORD dwBytes = kBufferBytes);

    CMessageLog m_log;
    std::vector<std::unique_ptr<SBuffer[]>> m_vBuffers;
    std::vector<HWAVEIN> m_vIn;   // reset and closed by TearDown
    std::vector<HWAVEOUT> m_vOut;
};

} // namespace wavetest
