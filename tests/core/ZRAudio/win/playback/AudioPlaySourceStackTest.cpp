// The playback object's source stack and the pooled list under it, without a thread or device:
// AddSource and RemoveSource are driven directly.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "PlaybackTestSupport.h"
#include "ZRBase/ZRListT.h"
#include "testkit/PrintLines.h"
#include "win/AudioPlay.h"

using playback_test::Source;
using List = CZRListT<void *>;

namespace {

void *const A = Source(0xA);
void *const B = Source(0xB);
void *const C = Source(0xC);
void *const D = Source(0xD);

enum class Op { Add, Remove };
struct Step {
    Op op;
    void *pSource;
};

struct StackCase {
    const char *name;
    std::vector<Step> setup;
    Step step;                    // the call under test, made with bytes staged
    int nResult;
    void *pCurrent;
    std::vector<void *> waiting;  // head to tail
    bool bStagingEmptied;
};

int Apply(IAudioPlay &play, const Step &step)
{
    return step.op == Op::Add ? play.AddSource(step.pSource) : play.RemoveSource(step.pSource);
}

std::vector<void *> Waiting(const List &list)
{
    std::vector<void *> values;
    for (List::CNode *pNode = list.m_pHead; pNode; pNode = pNode->pNext)
        values.push_back(pNode->data);
    return values;
}

// Backwards from the tail must give the same list: pPrev links are right.
std::vector<void *> WaitingFromTail(const List &list)
{
    std::vector<void *> values;
    for (List::CNode *pNode = list.m_pTail; pNode; pNode = pNode->pPrev)
        values.insert(values.begin(), pNode->data);
    return values;
}

int Blocks(const List &list)
{
    int n = 0;
    for (List::CBlock *pBlock = list.m_pBlockList; pBlock; pBlock = pBlock->pPrevBlock)
        ++n;
    return n;
}

class SourceStackTable : public ::testing::TestWithParam<StackCase> {};

TEST_P(SourceStackTable, GivesTheSourceCountTheCurrentSourceAndTheWaitingOrder)
{
    const StackCase &c = GetParam();
    auto play = std::make_unique<IAudioPlay>();
    for (const Step &step : c.setup)
        Apply(*play, step);
    ASSERT_EQ(play->m_strStaging.AppendDAT("abc", 3), 0);

    EXPECT_EQ(Apply(*play, c.step), c.nResult);
    EXPECT_EQ(play->m_pCurSource, c.pCurrent);
    EXPECT_EQ(Waiting(*play->m_pSourceList), c.waiting);
    EXPECT_EQ(WaitingFromTail(*play->m_pSourceList), c.waiting);
    EXPECT_EQ(play->m_pSourceList->GetCount(), static_cast<int>(c.waiting.size()));
    EXPECT_EQ(play->m_strStaging.m_nLength, c.bStagingEmptied ? 0u : 3u);
}

const Step AddA{Op::Add, A}, AddB{Op::Add, B}, AddC{Op::Add, C}, AddD{Op::Add, D};

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceStackTable,
    ::testing::Values(
        StackCase{"NewSourceWithNoneCurrentBecomesCurrent", {}, AddA, 1, A, {}, true},
        StackCase{"NewSourcePreemptsAndTheDisplacedOneWaitsAtTheHead", {AddA, AddB}, AddC, 3, C, {B, A}, true},
        StackCase{"NullIsNeverAdded", {AddA}, {Op::Add, nullptr}, 1, A, {}, false},
        StackCase{"AddingTheCurrentSourceChangesNothing", {AddA, AddB}, AddB, 2, B, {A}, false},
        StackCase{"AddingAWaitingSourceKeepsItsPlace", {AddA, AddB, AddC}, AddA, 3, C, {B, A}, false},
        StackCase{"RemovingNullDropsEverySource", {AddA, AddB, AddC}, {Op::Remove, nullptr}, 0, nullptr, {}, true},
        StackCase{"RemovingTheCurrentSourceBringsBackTheOneDisplacedLast", {AddA, AddB, AddC}, {Op::Remove, C}, 2, B,
                  {A}, true},
        StackCase{"RemovingTheOnlySourceLeavesNoneCurrent", {AddA}, {Op::Remove, A}, 0, nullptr, {}, true},
        StackCase{"RemovingTheTailLeavesTheCurrentSourcePlaying", {AddA, AddB, AddC}, {Op::Remove, A}, 2, C, {B},
                  false},
        StackCase{"RemovingFromTheMiddleRelinksItsNeighbours", {AddA, AddB, AddC, AddD}, {Op::Remove, B}, 3, D,
                  {C, A}, false},
        StackCase{"RemovingTheHeadOfTheWaitingSources", {AddA, AddB, AddC}, {Op::Remove, B}, 2, C, {A}, false},
        StackCase{"RemovingASourceNeverAddedChangesNothing", {AddA, AddB}, {Op::Remove, D}, 2, B, {A}, false},
        StackCase{"RemovingFromAnEmptyStackChangesNothing", {}, {Op::Remove, A}, 0, nullptr, {}, false}),
    [](const ::testing::TestParamInfo<StackCase> &info) { return std::string(info.param.name); });

TEST(SourceStack, WalksThroughTheWholeSequenceOfAPreemption)
{
    auto play = std::make_unique<IAudioPlay>();
    EXPECT_EQ(play->AddSource(A), 1);
    EXPECT_EQ(play->AddSource(B), 2);
    EXPECT_EQ(play->AddSource(C), 3);
    EXPECT_EQ(Waiting(*play->m_pSourceList), (std::vector<void *>{B, A}));
    EXPECT_EQ(play->RemoveSource(C), 2);
    EXPECT_EQ(play->m_pCurSource, B);
    EXPECT_EQ(play->RemoveSource(A), 1);
    EXPECT_EQ(play->m_pCurSource, B);
    EXPECT_EQ(play->RemoveSource(B), 0);
    EXPECT_EQ(play->m_pCurSource, nullptr);
}

// Counts the blocks the list asks for, and can refuse them.
struct BlockAllocator {
    static inline int s_nCalls = 0;
    static inline bool s_bFail = false;
    static void *Alloc(size_t n)
    {
        ++s_nCalls;
        return s_bFail ? nullptr : malloc(n);
    }
};

class SourcePool : public ::testing::Test {
protected:
    void SetUp() override
    {
        BlockAllocator::s_nCalls = 0;
        BlockAllocator::s_bFail = false;
        List::s_pfnAllocBlock = &BlockAllocator::Alloc;
    }
    void TearDown() override { List::s_pfnAllocBlock = &malloc; }

    std::unique_ptr<IAudioPlay> m_play = std::make_unique<IAudioPlay>();
    List &list() { return *m_play->m_pSourceList; }
};

TEST_F(SourcePool, TheFirstDisplacedSourceTakesTheFirstNodeOfANewBlockOfSixteen)
{
    EXPECT_EQ(m_play->m_pSourceList->m_nNodesPerBlock, 16u);
    m_play->AddSource(A);
    EXPECT_EQ(BlockAllocator::s_nCalls, 0);
    EXPECT_EQ(list().m_pBlockList, nullptr);

    m_play->AddSource(B);
    EXPECT_EQ(BlockAllocator::s_nCalls, 1);
    ASSERT_EQ(Blocks(list()), 1);
    EXPECT_EQ(list().m_pHead, List::BlockNodes(list().m_pBlockList));
    // The rest of the block is free, in ascending order.
    int nFree = 0;
    for (List::CNode *pNode = list().m_pFreeNodes; pNode; pNode = pNode->pNext, ++nFree)
        EXPECT_EQ(pNode, List::BlockNodes(list().m_pBlockList) + 1 + nFree);
    EXPECT_EQ(nFree, 15);
}

TEST_F(SourcePool, TheSeventeenthWaitingSourceTakesASecondBlock)
{
    m_play->AddSource(Source(1));
    for (uintptr_t i = 2; i <= 17; ++i)
        m_play->AddSource(Source(i));
    EXPECT_EQ(list().GetCount(), 16);
    EXPECT_EQ(BlockAllocator::s_nCalls, 1);
    EXPECT_EQ(Blocks(list()), 1);

    EXPECT_EQ(m_play->AddSource(Source(18)), 18);
    EXPECT_EQ(BlockAllocator::s_nCalls, 2);
    EXPECT_EQ(Blocks(list()), 2);
    EXPECT_EQ(list().m_pHead, List::BlockNodes(list().m_pBlockList));
}

TEST_F(SourcePool, AFreedNodeIsTheFirstToBeUsedAgain)
{
    m_play->AddSource(A);
    m_play->AddSource(B);
    m_play->AddSource(C);
    m_play->AddSource(D); // waiting: C, B, A
    List::CNode *pNodeOfB = list().Find(B);
    m_play->RemoveSource(B);
    m_play->AddSource(Source(0xE)); // D waits again
    EXPECT_EQ(list().Find(D), pNodeOfB);
    EXPECT_EQ(BlockAllocator::s_nCalls, 1);
}

TEST_F(SourcePool, EveryBlockIsFreedWhenTheLastWaitingSourceLeaves)
{
    struct Case {
        const char *how;
        void *pRemoved;
    };
    for (const Case &c : {Case{"by its removal", A}, Case{"by its return to current", B}}) {
        SCOPED_TRACE(c.how);
        m_play->RemoveSource(nullptr);
        m_play->AddSource(A);
        for (uintptr_t i = 1; i <= 17; ++i)
            m_play->AddSource(Source(0x100 + i));
        // Back to A waiting behind B alone.
        for (uintptr_t i = 17; i >= 1; --i)
            m_play->RemoveSource(Source(0x100 + i));
        m_play->AddSource(B);
        ASSERT_EQ(Waiting(list()), std::vector<void *>{A});
        ASSERT_EQ(Blocks(list()), 1);

        m_play->RemoveSource(c.pRemoved);
        EXPECT_EQ(list().m_pBlockList, nullptr);
        EXPECT_EQ(list().m_pFreeNodes, nullptr);
        EXPECT_EQ(list().GetCount(), 0);

        int nCalls = BlockAllocator::s_nCalls;
        m_play->AddSource(C);
        EXPECT_EQ(BlockAllocator::s_nCalls, nCalls + 1);
        EXPECT_EQ(Blocks(list()), 1);
    }
}

// A list that records what RemoveAll hands to the hook.
class RecordingList : public List {
public:
    RecordingList() : List(16) {}
    ~RecordingList() override { RemoveAll(); } // the hook of this class still runs here
    void OnFree(void **pValue) override { freed.push_back(*pValue); }
    std::vector<void *> freed;
};

TEST_F(SourcePool, RemovingEverySourceCallsTheHookOncePerWaitingSourceAndFreesEveryBlock)
{
    delete m_play->m_pSourceList;
    auto *pList = new RecordingList();
    m_play->m_pSourceList = pList;
    for (uintptr_t i = 1; i <= 20; ++i)
        m_play->AddSource(Source(i));
    ASSERT_EQ(Blocks(*pList), 2);

    EXPECT_EQ(m_play->RemoveSource(nullptr), 0);
    std::vector<void *> expected;
    for (uintptr_t i = 19; i >= 1; --i)
        expected.push_back(Source(i));
    EXPECT_EQ(pList->freed, expected);
    EXPECT_EQ(pList->m_pBlockList, nullptr);
    EXPECT_EQ(pList->m_pHead, nullptr);
    EXPECT_EQ(pList->m_pTail, nullptr);
    EXPECT_EQ(pList->m_pFreeNodes, nullptr);
    EXPECT_EQ(pList->GetCount(), 0);
    EXPECT_EQ(m_play->m_pCurSource, nullptr);
}

TEST_F(SourcePool, NoHookRunsForASourceThatLeavesOnItsOwn)
{
    delete m_play->m_pSourceList;
    auto *pList = new RecordingList();
    m_play->m_pSourceList = pList;
    m_play->AddSource(A);
    m_play->AddSource(B);
    m_play->AddSource(C);
    m_play->RemoveSource(A);
    m_play->RemoveSource(C);
    EXPECT_TRUE(pList->freed.empty());
}

std::string ListLine(const char *func, int line)
{
    return std::string("====>(Func = ") + func + ", line = " + std::to_string(line) + ")\n";
}

bool EndsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(SourcePool, WithoutABlockTheStackStaysAsItWasAndTheListSaysWhy)
{
    zrtest::CPrintLines lines;
    m_play->AddSource(A);
    ASSERT_EQ(m_play->m_strStaging.AppendDAT("abc", 3), 0);
    BlockAllocator::s_bFail = true;

    EXPECT_EQ(m_play->AddSource(B), 1);
    EXPECT_EQ(m_play->m_pCurSource, A);
    EXPECT_EQ(list().GetCount(), 0);
    EXPECT_EQ(list().m_pHead, nullptr);
    EXPECT_EQ(list().m_pBlockList, nullptr);
    EXPECT_EQ(m_play->m_strStaging.m_nLength, 3u);

    std::vector<std::string> seen = lines.Take();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(EndsWith(seen[0], "inc/core/ZRBase/ZRListT.h" + ListLine("CZRListT<void *>::AllocFreeNode", 101)))
        << seen[0];
    EXPECT_TRUE(EndsWith(seen[1], "inc/core/ZRBase/ZRListT.h" + ListLine("CZRListT<void *>::NewNode", 79)))
        << seen[1];

    // Once blocks can be had again, the same call preempts as usual.
    BlockAllocator::s_bFail = false;
    EXPECT_EQ(m_play->AddSource(B), 2);
    EXPECT_EQ(m_play->m_pCurSource, B);
    EXPECT_EQ(Waiting(list()), std::vector<void *>{A});
    EXPECT_TRUE(lines.Take().empty());
}

TEST_F(SourcePool, WithoutASecondBlockTheSixteenWaitingSourcesStayInOrder)
{
    for (uintptr_t i = 1; i <= 17; ++i)
        m_play->AddSource(Source(i));
    BlockAllocator::s_bFail = true;
    zrtest::CPrintLines lines;
    EXPECT_EQ(m_play->AddSource(Source(18)), 17);
    EXPECT_EQ(m_play->m_pCurSource, Source(17));
    std::vector<void *> expected;
    for (uintptr_t i = 16; i >= 1; --i)
        expected.push_back(Source(i));
    EXPECT_EQ(Waiting(list()), expected);
    EXPECT_EQ(lines.Take().size(), 2u);
}

} // namespace
