#include "ZRRingT.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

// Pops everything, oldest first.
std::vector<int> Drain(CZRRingT<int> &ring)
{
    std::vector<int> vItems;
    while (!ring.Empty())
        vItems.push_back(ring.PopFront());
    return vItems;
}

struct SGrowthCase {
    size_t nCapacity;
    size_t nLeastGrowth;
    std::vector<size_t> vCapacities; // after each push, starting with the first
};

class RingGrowth : public testing::TestWithParam<SGrowthCase> {};

// The wave layer's queues double from their first capacity; the thread's queue grows to at
// least eight, from any reserve, even none.
INSTANTIATE_TEST_SUITE_P(Policies, RingGrowth,
                         testing::Values(SGrowthCase{0, 1, {1, 2, 4, 4, 8}}, SGrowthCase{2, 1, {2, 2, 4, 4, 8}},
                                         SGrowthCase{0, 8, {8, 8, 8, 8, 8, 8, 8, 8, 16}},
                                         SGrowthCase{3, 8, {3, 3, 3, 8, 8, 8, 8, 8, 16}},
                                         SGrowthCase{5, 8, {5, 5, 5, 5, 5, 10}}));

TEST_P(RingGrowth, GrowsOnlyWhenFullAndKeepsTheOrder)
{
    const SGrowthCase &c = GetParam();
    CZRRingT<int> ring(c.nCapacity, c.nLeastGrowth);
    EXPECT_EQ(ring.Capacity(), c.nCapacity);
    std::vector<int> vPushed;
    for (size_t i = 0; i < c.vCapacities.size(); ++i) {
        // Start off the array's beginning, so that growth has a wrapped ring to straighten.
        if (i == 1 && ring.Capacity() > 1) {
            ring.PopFront();
            vPushed.erase(vPushed.begin());
            ring.PushBack(-1);
            vPushed.push_back(-1);
        }
        ring.PushBack(static_cast<int>(i));
        vPushed.push_back(static_cast<int>(i));
        EXPECT_EQ(ring.Capacity(), c.vCapacities[i]) << "after push " << i;
    }
    EXPECT_EQ(ring.Size(), vPushed.size());
    EXPECT_EQ(Drain(ring), vPushed);
}

TEST(Ring, WrapsAroundWithoutGrowing)
{
    CZRRingT<int> ring(3);
    std::vector<int> vPopped;
    // Ten items through three slots, at most three waiting: the head passes the array's end
    // three times.
    for (int i = 0; i < 10; ++i) {
        ring.PushBack(i);
        if (ring.Size() == 3)
            vPopped.push_back(ring.PopFront());
    }
    EXPECT_EQ(ring.Capacity(), 3u);
    ASSERT_EQ(ring.Size(), 2u);
    EXPECT_EQ(ring.At(0), 8);
    EXPECT_EQ(ring.At(1), 9);
    ring.At(1) = 90; // At gives the item itself
    for (int i : Drain(ring))
        vPopped.push_back(i);
    EXPECT_EQ(vPopped, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 90}));
}

TEST(Ring, ClearEmptiesAndKeepsTheCapacity)
{
    CZRRingT<int> ring(2);
    for (int i = 0; i < 3; ++i)
        ring.PushBack(i);
    ring.Clear();
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ring.Capacity(), 4u);
    ring.PushBack(7);
    EXPECT_EQ(Drain(ring), std::vector<int>{7});
}

// An item whose construction fails on demand: growing default-constructs the new array, so a
// failure there is a growth that found no memory.
struct SFragile {
    static inline bool s_bFail = false;
    int nValue = 0;
    SFragile()
    {
        if (s_bFail)
            throw std::bad_alloc();
    }
    explicit SFragile(int n) : nValue(n) {}
};

TEST(Ring, FullRingThatCannotGrowIsLeftAsItWas)
{
    CZRRingT<SFragile> ring(2);
    ring.PushBack(SFragile(1));
    ring.PopFront();
    ring.PushBack(SFragile(2)); // wrapped: the oldest item sits at the array's end
    ring.PushBack(SFragile(3));
    SFragile::s_bFail = true;
    EXPECT_FALSE(ring.TryPushBack(SFragile(4)));
    EXPECT_THROW(ring.PushBack(SFragile(5)), std::bad_alloc);
    SFragile::s_bFail = false;
    EXPECT_EQ(ring.Capacity(), 2u);
    ASSERT_EQ(ring.Size(), 2u);
    EXPECT_EQ(ring.At(0).nValue, 2);
    EXPECT_EQ(ring.At(1).nValue, 3);
    // Once memory is there again, the same ring grows.
    EXPECT_TRUE(ring.TryPushBack(SFragile(6)));
    EXPECT_EQ(ring.Capacity(), 4u);
    EXPECT_EQ(ring.PopFront().nValue, 2);
    EXPECT_EQ(ring.PopFront().nValue, 3);
    EXPECT_EQ(ring.PopFront().nValue, 6);
}

} // namespace
