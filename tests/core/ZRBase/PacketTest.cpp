/*
 * Tests a reference-counted packet, a data buffer with a frame header, that goes back to a pool at
 * its last release. Acquire gives the caller one reference, and Release returns the count that is
 * left, so 0 marks the moment the packet may be handed out again. The single-threaded tests check
 * the header, the length limit and the reuse of a released packet; the last ones check that steady
 * use allocates nothing and that threads passing packets around never share one by mistake.
 */
#include "ZRBase/Packet.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ZRBase/ZRTypes.h"
#include "testkit/AllocCounter.h"

TEST(Packet, AcquireGivesAtLeastTheSizeAskedForWithACleanHeader)
{
    // The neighbours of 64 and 65536 would show an off-by-one in the capacity chosen, and a size
    // of zero must still give a usable buffer.
    for (uint32_t n : {0u, 1u, 63u, 64u, 65u, 480u, 1600u, 65535u, 65536u, 65537u, 1u << 20}) {
        SCOPED_TRACE(n);
        CPacket *p = CPacket::Acquire(n, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p->FrameGetCapacity(), n);
        ASSERT_NE(p->FrameGetData(), nullptr);
        memset(p->FrameGetData(), 0xA5, p->FrameGetCapacity()); // all of it is writable
        // Read after the fill, so a data area that overlapped the header would show up here as
        // 0xA5 bytes.
        EXPECT_EQ(p->FrameGetType(), FRAME_TYPE_NONE);
        EXPECT_EQ(p->FrameGetLength(), 0u);
        EXPECT_EQ(p->FrameGetTime(), 0u);
        EXPECT_EQ(p->FrameGetChannum(), 1);
        EXPECT_EQ(p->nPacketSize, 0u);
        EXPECT_EQ(p->Release(), 0);
    }
}

TEST(Packet, AbsurdSizesAreRefused)
{
    // Adding a header size to 0xFFFFFFFF would wrap round in 32 bits and give a tiny buffer for a
    // huge request.
    for (uint32_t n : {0xFFFFFFFFu, 0x80000000u, 0x40000000u})
        EXPECT_EQ(CPacket::Acquire(n, 0), nullptr) << n;
}

TEST(Packet, HeaderFieldsKeepWhatIsSet)
{
    CPacket *p = CPacket::Acquire(480, 0);
    ASSERT_NE(p, nullptr);
    p->FrameInit();
    p->nPacketSize = 480;
    p->FrameSetType(FRAME_TYPE_AUDIO);
    p->FrameSetCodec(CODEC_PCMA);
    p->FrameSetFreq(8000);
    p->FrameSetChannum(1);
    EXPECT_EQ(p->FrameSetLength(480), ERR_OK);
    EXPECT_TRUE(p->FrameIsAudio());
    EXPECT_FALSE(p->FrameIsVideo());
    EXPECT_EQ(p->FrameGetCodec(), CODEC_PCMA);
    EXPECT_EQ(p->FrameGetFreq(), 8000);
    EXPECT_EQ(p->FrameGetLength(), 480u);

    const uint64_t before = CPacket::Now();
    // A null pointer stamps the current time. The bounds are inclusive because the clock may not
    // advance between the three readings.
    p->FrameSetTime(nullptr);
    const uint64_t after = CPacket::Now();
    EXPECT_GE(p->FrameGetTime(), before);
    EXPECT_LE(p->FrameGetTime(), after);
    const uint64_t fixed = 123456789;
    p->FrameSetTime(&fixed);
    EXPECT_EQ(p->FrameGetTime(), fixed);

    p->FrameInit();
    EXPECT_FALSE(p->FrameIsAudio());
    EXPECT_EQ(p->FrameGetCodec(), 0);
    EXPECT_EQ(p->FrameGetFreq(), 0);
    EXPECT_EQ(p->FrameGetLength(), 0u);
    EXPECT_EQ(p->FrameGetTime(), 0u);
    p->Release();
}

TEST(Packet, ALengthBeyondTheCapacityIsRefusedAndNothingStored)
{
    CPacket *p = CPacket::Acquire(480, 0);
    ASSERT_NE(p, nullptr);
    const uint32_t capacity = p->FrameGetCapacity();
    ASSERT_EQ(p->FrameSetLength(100), ERR_OK);
    // The limit is the real capacity, which may be larger than the 480 asked for. The earlier
    // length of 100 must survive both refusals.
    EXPECT_EQ(p->FrameSetLength(capacity + 1), ERR_INVALID_ARG);
    EXPECT_EQ(p->FrameSetLength(0xFFFFFFFFu), ERR_INVALID_ARG);
    EXPECT_EQ(p->FrameGetLength(), 100u);
    EXPECT_EQ(p->FrameSetLength(capacity), ERR_OK);
    EXPECT_EQ(p->FrameGetLength(), capacity);
    p->Release();
}

TEST(Packet, TheLastReleaseReturnsThePacketForReuseWithItsHeaderCleared)
{
    CPacket *p = CPacket::Acquire(480, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Release(), 1);
    // Makes the header dirty while one reference is still held, so that the clearing can be seen
    // on the next Acquire.
    p->FrameSetType(FRAME_TYPE_AUDIO);
    p->FrameSetLength(480);
    EXPECT_EQ(p->Release(), 0);

    // The same size class hands the same packet back, cleared.
    CPacket *again = CPacket::Acquire(400, 0);
    EXPECT_EQ(again, p);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->FrameIsAudio());
    EXPECT_EQ(again->FrameGetLength(), 0u);
    EXPECT_EQ(again->Release(), 0);
    // A Release too many is refused instead of listing the packet as free twice.
    EXPECT_EQ(again->Release(), ERR_FAIL);
    // Had the extra Release listed the packet twice, these two calls would both return it.
    CPacket *first = CPacket::Acquire(480, 0);
    CPacket *second = CPacket::Acquire(480, 0);
    EXPECT_NE(first, second);
    first->Release();
    second->Release();
}

TEST(Packet, SteadyAcquireAndReleaseAllocateNothing)
{
    // Warm the classes the capture and the file player use.
    for (uint32_t n : {480u, 1600u})
        CPacket::Acquire(n, 0)->Release();
    // Counting starts after the warm-up, so the first allocation of each size is left out.
    zrtest::CAllocCounter count;
    for (int i = 0; i < 1000; ++i) {
        CPacket *p = CPacket::Acquire(i % 2 ? 480 : 1600, 0);
        ASSERT_NE(p, nullptr);
        p->FrameInit();
        p->FrameSetLength(400);
        p->Release();
    }
    EXPECT_EQ(count.OnThisThread(), 0u);

    // The counter does see allocations: a packet beyond the pooled sizes is allocated directly.
    if (zrtest::AllocCounterSeesMalloc()) {
        zrtest::CAllocCounter control;
        CPacket::Acquire(1u << 20, 0)->Release();
        EXPECT_GE(control.OnThisThread(), 1u);
    }
}

TEST(Packet, ConcurrentAcquireAndReleaseNeverHandOutAPacketTwice)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    // Each thread swaps its packet with the one another thread left here, so packets are
    // released on other threads than the one that acquired them.
    std::atomic<CPacket *> exchange{nullptr};
    std::atomic<bool> bCorrupt{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Sizes run from 64 to 1024 bytes, and the threads are offset from one another:
                // thread 1 in round 4 gets 64, thread 2 gets 128.
                const uint32_t size = 64u << ((t + i) % 5);
                CPacket *mine = CPacket::Acquire(size, 0);
                if (!mine) {
                    bCorrupt = true;
                    return;
                }
                // Threads 0 to 3 have separate ranges of 16 marks, so a foreign write is
                // recognised: thread 2 in round 19 uses 35.
                const uint8_t mark = uint8_t(t * 16 + i % 16);
                memset(mine->FrameGetData(), mark, size);
                mine->FrameSetLength(size);
                // The mark travels in the codec field, so the thread that takes the packet knows
                // which byte to expect throughout the data.
                mine->FrameSetCodec(mark);
                // Ownership moves with the pointer: the release half publishes the bytes just
                // written, and the acquire half makes the other thread's bytes visible before they
                // are checked. The slot is empty only for the first thread to arrive.
                CPacket *theirs = exchange.exchange(mine, std::memory_order_acq_rel);
                if (!theirs)
                    continue;
                const uint8_t theirMark = theirs->FrameGetCodec();
                const uint8_t *data = theirs->FrameGetData();
                for (uint32_t k = 0; k < theirs->FrameGetLength(); ++k) {
                    // This thread holds the only reference until the Release below, so a different
                    // byte means the packet was also given to someone else.
                    if (data[k] != theirMark) {
                        bCorrupt = true;
                        break;
                    }
                }
                theirs->Release();
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    // Each swap leaves one packet behind, so the final one is still in the slot after the joins
    // and has to be released here.
    if (CPacket *last = exchange.load())
        last->Release();
    EXPECT_FALSE(bCorrupt);
}
