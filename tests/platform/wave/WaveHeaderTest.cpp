// Header states through prepare, queue, done and unprepare, and bad header arguments, on both
// directions alike.
#include "WaveTestSupport.h"

using namespace wavetest;

namespace {

// One direction's header calls behind one face, so each case runs on input and output.
struct SDirection {
    // Becomes the ending of the generated test names, so it may hold only letters, digits and
    // underscores.
    const char *pszName;
    bool bInput;
    // The handle is passed as void * because HWAVEIN and HWAVEOUT are different types; each table
    // entry casts it back to its own.
    MMRESULT (*pfnPrepare)(void *, LPWAVEHDR, UINT);
    MMRESULT (*pfnUnprepare)(void *, LPWAVEHDR, UINT);
    MMRESULT (*pfnQueue)(void *, LPWAVEHDR, UINT);
};

// The three functions share one signature, so the compiler would not notice a wrong order here:
// prepare, unprepare, queue, as in the struct. Lambdas without captures convert to the plain
// function pointers.
const SDirection kInput = {
    "input", true,
    [](void *h, LPWAVEHDR p, UINT n) { return waveInPrepareHeader(static_cast<HWAVEIN>(h), p, n); },
    [](void *h, LPWAVEHDR p, UINT n) { return waveInUnprepareHeader(static_cast<HWAVEIN>(h), p, n); },
    [](void *h, LPWAVEHDR p, UINT n) { return waveInAddBuffer(static_cast<HWAVEIN>(h), p, n); },
};
const SDirection kOutput = {
    "output", false,
    [](void *h, LPWAVEHDR p, UINT n) { return waveOutPrepareHeader(static_cast<HWAVEOUT>(h), p, n); },
    [](void *h, LPWAVEHDR p, UINT n) { return waveOutUnprepareHeader(static_cast<HWAVEOUT>(h), p, n); },
    [](void *h, LPWAVEHDR p, UINT n) { return waveOutWrite(static_cast<HWAVEOUT>(h), p, n); },
};

class WaveHeader : public WaveTest, public ::testing::WithParamInterface<SDirection> {
protected:
    // An output plays what is written at once, but an input must be started first, or its buffers
    // would never reach the device and no advance would complete them. EXPECT is used because
    // ASSERT cannot appear in a function that returns a value.
    void *Open()
    {
        if (!GetParam().bInput)
            return OpenOut();
        HWAVEIN hwi = OpenIn();
        EXPECT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
        return hwi;
    }
};

} // namespace

TEST_P(WaveHeader, StatesFollowPrepareQueueDoneAndUnprepare)
{
    const SDirection &d = GetParam();
    void *h = Open();
    SBuffer &buffer = Buffers(1)[0];
    WAVEHDR &hdr = buffer.hdr;

    EXPECT_EQ(d.pfnQueue(h, &hdr, kHdr), WAVERR_UNPREPARED);
    EXPECT_EQ(hdr.dwFlags, 0u);
    EXPECT_EQ(d.pfnPrepare(h, &hdr, kHdr), MMSYSERR_NOERROR);
    EXPECT_EQ(hdr.dwFlags, WHDR_PREPARED);
    // Preparing twice and unpreparing twice both succeed and leave the flags as they were.
    EXPECT_EQ(d.pfnPrepare(h, &hdr, kHdr), MMSYSERR_NOERROR);
    EXPECT_EQ(hdr.dwFlags, WHDR_PREPARED);
    EXPECT_EQ(d.pfnUnprepare(h, &hdr, kHdr), MMSYSERR_NOERROR);
    EXPECT_EQ(hdr.dwFlags, 0u);
    EXPECT_EQ(d.pfnUnprepare(h, &hdr, kHdr), MMSYSERR_NOERROR);
    EXPECT_EQ(hdr.dwFlags, 0u);

    // Queueing clears a done mark left from an earlier round and the bytes it recorded.
    EXPECT_EQ(d.pfnPrepare(h, &hdr, kHdr), MMSYSERR_NOERROR);
    hdr.dwFlags |= WHDR_DONE;
    // Only the input header gets a leftover count, which queueing must set to 0. An output header
    // holds 0 throughout.
    hdr.dwBytesRecorded = d.bInput ? 123 : 0;
    EXPECT_EQ(d.pfnQueue(h, &hdr, kHdr), MMSYSERR_NOERROR);
    EXPECT_EQ(hdr.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    EXPECT_EQ(hdr.dwBytesRecorded, 0u);
    // A header in the queue can be neither queued again nor unprepared, and the refusals leave its
    // flags alone.
    EXPECT_EQ(d.pfnQueue(h, &hdr, kHdr), WAVERR_STILLPLAYING);
    EXPECT_EQ(d.pfnUnprepare(h, &hdr, kHdr), WAVERR_STILLPLAYING);
    EXPECT_EQ(hdr.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);

    ZRVirtualWaveAdvance(60);
    EXPECT_EQ(hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
    // Recording fills the whole 60 ms buffer and says so; playing leaves the count at 0.
    EXPECT_EQ(hdr.dwBytesRecorded, d.bInput ? kBufferBytes : 0u);
    const std::vector<SMessage> messages = m_log.Messages();
    // The open message comes first, so the buffer's message is at index 1.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].uMsg, d.bInput ? UINT{MM_WIM_DATA} : UINT{MM_WOM_DONE});
    EXPECT_EQ(messages[1].dwParam1, reinterpret_cast<DWORD_PTR>(&hdr));
    EXPECT_EQ(messages[1].dwFlags, WHDR_PREPARED | WHDR_DONE) << "the header is done before its message";

    EXPECT_EQ(d.pfnUnprepare(h, &hdr, kHdr), MMSYSERR_NOERROR);
    // Unprepare takes away WHDR_PREPARED and nothing else, which is why code that reuses a header
    // clears the flags itself.
    EXPECT_EQ(hdr.dwFlags, WHDR_DONE);
}

TEST_P(WaveHeader, BadHeaderArgumentsAreRefusedAndChangeNothing)
{
    const SDirection &d = GetParam();
    void *h = Open();
    SBuffer &buffer = Buffers(1)[0];
    // Zero and one byte below kHdr, the largest size that must still be refused.
    for (const UINT cbwh : {0u, kHdr - 1}) {
        SCOPED_TRACE(cbwh);
        EXPECT_EQ(d.pfnPrepare(h, &buffer.hdr, cbwh), MMSYSERR_INVALPARAM);
        EXPECT_EQ(d.pfnUnprepare(h, &buffer.hdr, cbwh), MMSYSERR_INVALPARAM);
        EXPECT_EQ(d.pfnQueue(h, &buffer.hdr, cbwh), MMSYSERR_INVALPARAM);
    }
    EXPECT_EQ(d.pfnPrepare(h, nullptr, kHdr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(d.pfnUnprepare(h, nullptr, kHdr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(d.pfnQueue(h, nullptr, kHdr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(buffer.hdr.dwFlags, 0u);

    // A length without a data pointer is already refused by prepare.
    WAVEHDR noData{};
    noData.dwBufferLength = kBufferBytes;
    EXPECT_EQ(d.pfnPrepare(h, &noData, kHdr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(noData.dwFlags, 0u);

    // An empty buffer, by contrast, may be prepared and is refused only when queued. It then stays
    // prepared and never enters the device's queue.
    SBuffer &empty = Buffers(1, 0)[0];
    EXPECT_EQ(d.pfnPrepare(h, &empty.hdr, kHdr), MMSYSERR_NOERROR);
    EXPECT_EQ(d.pfnQueue(h, &empty.hdr, kHdr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(empty.hdr.dwFlags, WHDR_PREPARED);
    EXPECT_EQ(ZRVirtualWaveQueued(d.bInput ? ZR_VIRTUAL_INPUT : ZR_VIRTUAL_OUTPUT), 0);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, WaveHeader, ::testing::Values(kInput, kOutput),
                         [](const ::testing::TestParamInfo<SDirection> &info) { return info.param.pszName; });
