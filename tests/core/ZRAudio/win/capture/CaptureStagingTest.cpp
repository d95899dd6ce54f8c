// A recorded buffer that finds no room in the staging buffer. The staging buffer grows with
// realloc; this executable puts its own realloc in front of the C library's so that growth can
// be made to fail on the test's thread. The sanitizers bring their own allocator, which must
// not be bypassed, so there the case cannot be staged and is skipped.
#include <stddef.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "CaptureProbe.h"
#include "win/AudioCap.h"

#if !defined(ZR_SANITIZED)
namespace {
thread_local bool t_bFailRealloc = false;
} // namespace

extern "C" void *__libc_realloc(void *p, size_t n);
extern "C" void *realloc(void *p, size_t n)
{
    if (t_bFailRealloc)
        return nullptr;
    return __libc_realloc(p, n);
}
#endif

namespace {

struct StagingCase {
    const char *name;
    uint16_t wCodec;
    uint32_t nGrowth;  // bytes a full buffer adds
};

class CaptureStagingTest : public ::testing::TestWithParam<StagingCase> {};

TEST_P(CaptureStagingTest, ABufferThatFindsNoRoomIsDroppedAndNothingIsWritten)
{
#if defined(ZR_SANITIZED)
    GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail on demand";
#else
    const StagingCase &c = GetParam();
    // The thread is never started: the test calls the capture thread's encoder itself.
    IAudioCap *pCapture = new IAudioCap();
    ASSERT_NE(pCapture, nullptr);
    capture_test::PacketSink sink;
    ASSERT_EQ(pCapture->Attach(&sink, capture_test::PacketSink::Handler()), 0);
    pCapture->SetCodec(c.wCodec);

    CZRString &staging = pCapture->m_strStaging;
    char *pRoom = staging.AllocBuffer(200);
    ASSERT_NE(pRoom, nullptr);
    memset(pRoom, 0x11, 200);
    staging.Add(200);
    ASSERT_LT(staging.m_nCapacity, 200 + c.nGrowth) << "the buffer must have to grow";
    // Behind the content and its terminating zero, the rest of the allocation is marked.
    const uint32_t nSpare = staging.m_nCapacity - 200;
    memset(staging.m_pData + 201, 0xEE, nSpare);

    std::vector<int16_t> samples(480, 0x1234);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<char *>(samples.data());
    header.dwBufferLength = 960;
    header.dwBytesRecorded = 960;

    t_bFailRealloc = true;
    pCapture->EncodeData(&header);
    t_bFailRealloc = false;

    EXPECT_EQ(staging.m_nLength, 200u);
    EXPECT_EQ(std::vector<char>(staging.m_pData, staging.m_pData + 200), std::vector<char>(200, 0x11));
    EXPECT_EQ(staging.m_pData[200], 0);
    EXPECT_EQ(std::vector<char>(staging.m_pData + 201, staging.m_pData + 201 + nSpare),
              std::vector<char>(nSpare, static_cast<char>(0xEE)));
    EXPECT_EQ(sink.Count(), 0u);

    // Once memory is there again the staged bytes go out at the front of the next packet.
    pCapture->EncodeData(&header);
    const std::vector<capture_test::SeenPacket> packets = sink.Take();
    ASSERT_GE(packets.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(packets[0].payload.begin(), packets[0].payload.begin() + 200),
              std::vector<uint8_t>(200, 0x11));
    delete pCapture;
#endif
}

INSTANTIATE_TEST_SUITE_P(Codecs, CaptureStagingTest,
                         ::testing::Values(StagingCase{"ALaw", CODEC_PCMA, 480},
                                           StagingCase{"MuLaw", CODEC_PCMU, 480},
                                           StagingCase{"LinearPcm", CODEC_PCM, 960}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
