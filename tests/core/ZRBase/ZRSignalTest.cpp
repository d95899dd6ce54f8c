/*
 * Tests a signal that holds pairs of receiver and handler and calls them on the thread that
 * commits an event. CReceiver counts its calls and can run a test's lambda inside one of them,
 * which is how the tests attach, detach and commit in the middle of a commit. Commit returns the
 * number of handlers it called, and the tests use that number to tell who is attached at that
 * moment. The threaded tests add the rule that matters for destroying a receiver: a Detach from
 * another thread returns only after a running call has ended.
 */
#include "ZRBase/ZRSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "ZRBase/ZRTypes.h"
#include "testkit/AllocCounter.h"
#include "testkit/TestEvent.h"

namespace {

// A receiver whose two handlers run a test's lambda and count their calls.
class CReceiver : public CZRObject {
public:
    using Action = std::function<void(CReceiver &, CZRObject *, uint32_t, void *, void *)>;

    int OnEvent(CZRObject *pSender, uint32_t nEvent, void *p1, void *p2)
    {
        ++nCalls;
        // Calling an empty std::function would throw, so a receiver without an action just counts.
        if (action)
            action(*this, pSender, nEvent, p1, p2);
        return 0;
    }
    int OnOther(CZRObject *, uint32_t, void *, void *)
    {
        ++nOtherCalls;
        return 0;
    }

    Action action;
    // Atomic because several threads may commit at once and so be inside the same receiver
    // together.
    std::atomic<int> nCalls{0};
    std::atomic<int> nOtherCalls{0};
};

const ZRSignalHandler kOnEvent = ZR_HANDLER(&CReceiver::OnEvent);
const ZRSignalHandler kOnOther = ZR_HANDLER(&CReceiver::OnOther);

} // namespace

TEST(ZRSignal, AttachAndDetachReportNullsDuplicatesAndUnknownPairs)
{
    IZRSignal signal(0);
    CReceiver a, b;
    // The steps run in order and each builds on the state the earlier ones left, so moving one
    // changes the results expected after it. A pair counts as a whole: b with kOnOther is unknown
    // although b and kOnOther are each attached in other pairs.
    struct Step {
        const char *what;
        std::function<int()> call;
        int expected;
    } steps[] = {
        {"attach null receiver", [&] { return signal.Attach(nullptr, kOnEvent); }, ERR_INVALID_ARG},
        {"attach null handler", [&] { return signal.Attach(&a, nullptr); }, ERR_INVALID_ARG},
        {"attach", [&] { return signal.Attach(&a, kOnEvent); }, ERR_OK},
        {"attach the same pair", [&] { return signal.Attach(&a, kOnEvent); }, ERR_FAIL},
        {"attach another handler", [&] { return signal.Attach(&a, kOnOther); }, ERR_OK},
        {"attach another receiver", [&] { return signal.Attach(&b, kOnEvent); }, ERR_OK},
        {"detach null receiver", [&] { return signal.Detach(nullptr, kOnEvent); }, ERR_INVALID_ARG},
        {"detach null handler", [&] { return signal.Detach(&a, nullptr); }, ERR_INVALID_ARG},
        {"detach an unknown pair", [&] { return signal.Detach(&b, kOnOther); }, ERR_FAIL},
        {"detach", [&] { return signal.Detach(&a, kOnEvent); }, ERR_OK},
        {"detach it again", [&] { return signal.Detach(&a, kOnEvent); }, ERR_FAIL},
        {"attach it anew", [&] { return signal.Attach(&a, kOnEvent); }, ERR_OK},
    };
    for (const Step &step : steps)
        EXPECT_EQ(step.call(), step.expected) << step.what;
}

TEST(ZRSignal, CommitCallsEveryHandlerWithItsArgumentsOnTheCommittingThread)
{
    IZRSignal signal(0);
    CReceiver a, b;
    CZRObject sender;
    int param = 0;
    std::vector<std::thread::id> threads;
    auto check = [&](CReceiver &, CZRObject *pSender, uint32_t nEvent, void *p1, void *p2) {
        EXPECT_EQ(pSender, &sender);
        EXPECT_EQ(nEvent, uint32_t(EVENT_AUDIO_FRAME));
        EXPECT_EQ(p1, &param);
        EXPECT_EQ(p2, nullptr);
        threads.push_back(std::this_thread::get_id());
    };
    a.action = check;
    b.action = check;
    // Without handlers a commit is no error and returns 0. The same call returns 3 below, for two
    // handlers of a and one of b.
    EXPECT_EQ(signal.Commit(&sender, EVENT_AUDIO_FRAME, &param, nullptr), 0);
    ASSERT_EQ(signal.Attach(&a, kOnEvent), ERR_OK);
    ASSERT_EQ(signal.Attach(&b, kOnEvent), ERR_OK);
    ASSERT_EQ(signal.Attach(&a, kOnOther), ERR_OK);
    EXPECT_EQ(signal.Commit(&sender, EVENT_AUDIO_FRAME, &param, nullptr), 3);
    EXPECT_EQ(a.nCalls, 1);
    EXPECT_EQ(b.nCalls, 1);
    EXPECT_EQ(a.nOtherCalls, 1);
    // Two entries for three calls, because OnOther does not run the action.
    EXPECT_EQ(threads, (std::vector<std::thread::id>{std::this_thread::get_id(), std::this_thread::get_id()}));
}

TEST(ZRSignal, HandlersMayAttachDetachAndCommitFromInsideACall)
{
    IZRSignal signal(0);
    CReceiver self, late, nested;
    int nNestedResult = -1;
    self.action = [&](CReceiver &me, CZRObject *, uint32_t nEvent, void *, void *) {
        // The nested commit of event 2 calls this handler again; without this check it would
        // attach and commit once more from there.
        if (nEvent != 1)
            return;
        EXPECT_EQ(signal.Attach(&late, kOnEvent), ERR_OK);
        nNestedResult = signal.Commit(nullptr, 2, nullptr, nullptr);
        EXPECT_EQ(signal.Detach(&me, kOnEvent), ERR_OK); // itself: must not wait for itself
    };
    ASSERT_EQ(signal.Attach(&self, kOnEvent), ERR_OK);
    ASSERT_EQ(signal.Attach(&nested, kOnEvent), ERR_OK);

    // The nested commit reaches self, nested and the newly attached handler; the outer one
    // reaches only those attached when it began.
    EXPECT_EQ(signal.Commit(nullptr, 1, nullptr, nullptr), 2);
    // The three are self, nested and late. The outer commit returned 2, for self and nested, since
    // late joined after it began.
    EXPECT_EQ(nNestedResult, 3);
    EXPECT_EQ(late.nCalls, 1);
    // Once from the nested commit of event 2 and once from the outer commit of event 1, which goes
    // on after self has detached.
    EXPECT_EQ(nested.nCalls, 2);

    EXPECT_EQ(signal.Commit(nullptr, 3, nullptr, nullptr), 2); // self is gone
    EXPECT_EQ(self.nCalls, 2);
    EXPECT_EQ(signal.Detach(&self, kOnEvent), ERR_FAIL);
}

TEST(ZRSignal, ADetachedHandlerIsSkippedByTheCommitThatIsUnderWay)
{
    IZRSignal signal(0);
    CReceiver first, second;
    first.action = [&](CReceiver &, CZRObject *, uint32_t, void *, void *) {
        EXPECT_EQ(signal.Detach(&second, kOnEvent), ERR_OK);
    };
    ASSERT_EQ(signal.Attach(&first, kOnEvent), ERR_OK);
    ASSERT_EQ(signal.Attach(&second, kOnEvent), ERR_OK);
    // Relies on handlers being called in the order they were attached: first removes second before
    // its turn, so only one call is counted.
    EXPECT_EQ(signal.Commit(nullptr, 1, nullptr, nullptr), 1);
    EXPECT_EQ(second.nCalls, 0);
}

TEST(ZRSignal, DetachFromAnotherThreadWaitsForTheRunningCallToReturn)
{
    IZRSignal signal(0);
    CReceiver slow;
    CTestEvent entered, release;
    std::atomic<bool> bRunning{false}, bDetachReturned{false}, bReturnedEarly{false};
    // Starts as the id of no thread, so the handler blocks nobody until the committing thread has
    // stored its own id.
    std::atomic<std::thread::id> blocking{std::thread::id()};
    slow.action = [&](CReceiver &, CZRObject *, uint32_t, void *, void *) {
        if (std::this_thread::get_id() != blocking.load())
            return; // probing commits of the test thread pass straight through
        bRunning = true;
        entered.Set();
        release.Wait();
        // Must be read before bRunning is cleared and the handler returns: a Detach that had
        // already returned by now did not wait for this call.
        bReturnedEarly = bDetachReturned.load();
        bRunning = false;
    };
    ASSERT_EQ(signal.Attach(&slow, kOnEvent), ERR_OK);
    std::thread commit([&] {
        // Stored before the commit, otherwise the handler would take this thread for a probing one
        // and return without blocking.
        blocking = std::this_thread::get_id();
        signal.Commit(nullptr, 1, nullptr, nullptr);
    });
    // Makes sure the call is in progress before the detaching thread starts; otherwise Detach
    // might have nothing to wait for.
    ASSERT_TRUE(entered.Wait());

    bool bRunningAfterDetach = true;
    std::thread detach([&] {
        EXPECT_EQ(signal.Detach(&slow, kOnEvent), ERR_OK);
        // A plain bool is enough for the result, as the test reads it only after joining this
        // thread.
        bRunningAfterDetach = bRunning;
        bDetachReturned = true;
    });
    // Once a commit here reaches nobody, the detaching thread has removed the handler and is
    // waiting for the call in progress.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A probe returns 1 while the handler is attached and 0 once it is removed. The time limit
    // keeps a Detach that never removes it from hanging the loop.
    while (signal.Commit(nullptr, 2, nullptr, nullptr) != 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    // The handler is still held by the release event, so Detach must not have returned yet. The
    // check has to come before the event is set.
    EXPECT_FALSE(bDetachReturned);
    release.Set();
    detach.join();
    commit.join();
    EXPECT_FALSE(bReturnedEarly);
    EXPECT_FALSE(bRunningAfterDetach);
    EXPECT_EQ(signal.Commit(nullptr, 3, nullptr, nullptr), 0);
}

TEST(ZRSignal, CommitAllocatesNothingOnceHandlersAreAttached)
{
    IZRSignal signal(0);
    CReceiver a, b, c;
    ASSERT_EQ(signal.Attach(&a, kOnOther), ERR_OK);
    ASSERT_EQ(signal.Attach(&b, kOnOther), ERR_OK);
    ASSERT_EQ(signal.Attach(&c, kOnOther), ERR_OK);
    signal.Commit(nullptr, 1, nullptr, nullptr); // first use of the thread's own state
    zrtest::CAllocCounter count;
    int nCalled = 0;
    for (int i = 0; i < 1000; ++i)
        nCalled += signal.Commit(nullptr, 1, nullptr, nullptr);
    EXPECT_EQ(count.OnThisThread(), 0u);
    // Three handlers in 1000 commits: shows that the loop without allocations really did call
    // them.
    EXPECT_EQ(nCalled, 3000);
}

TEST(ZRSignal, ConcurrentAttachDetachAndCommitKeepEveryHandlerConsistent)
{
    IZRSignal signal(0);
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    CReceiver receivers[kThreads];
    CReceiver steady;
    ASSERT_EQ(signal.Attach(&steady, kOnOther), ERR_OK);
    std::atomic<bool> bFailed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread attaches and detaches only its own receiver, so both calls must succeed
            // whatever the other threads are doing.
            CReceiver &mine = receivers[t];
            for (int i = 0; i < kRounds; ++i) {
                if (signal.Attach(&mine, kOnEvent) != ERR_OK)
                    bFailed = true;
                const int nCalled = signal.Commit(nullptr, 1, nullptr, nullptr);
                // The upper bound is 5, reached when the receivers of all 4 threads and steady are
                // attached at the same time.
                if (nCalled < 2 || nCalled > kThreads + 1) // steady and mine at least
                    bFailed = true;
                if (signal.Detach(&mine, kOnEvent) != ERR_OK)
                    bFailed = true;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_FALSE(bFailed);
    // Steady stays attached throughout, so each of the 4 * 2000 = 8000 commits must reach it
    // exactly once, however the list changes meanwhile.
    EXPECT_EQ(steady.nOtherCalls, kThreads * kRounds);
    // Only steady is left, so no thread's pair has outlived its Detach.
    EXPECT_EQ(signal.Commit(nullptr, 1, nullptr, nullptr), 1);
}
