#include "ZRBase/ZRThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#endif

#include "ZRBase/ZRTypes.h"
#include "testkit/AllocCounter.h"
#include "testkit/TestEvent.h"
#if defined(__linux__)
#include "testkit/Spawn.h"
#endif

namespace {

// A thread whose body is a test's lambda and whose hooks write to a log.
class CTestThread : public CZRThread {
public:
    using Body = std::function<int(CTestThread &)>;

    explicit CTestThread(Body body, uint32_t nQueueReserve = 30)
        : CZRThread("ZRTestThread", 0, nQueueReserve), m_body(std::move(body))
    {
    }
    ~CTestThread() override { ThreadStop(); }

    std::vector<std::string> Log()
    {
        std::lock_guard<std::mutex> held(m_logLock);
        return m_log;
    }

    // Set by the hook, before the body is told: lets a body that reads no messages wait for it.
    CTestEvent &StopRequested() { return m_stopRequested; }

    // Called on the worker for each discarded message, after it is logged. Set before the
    // first ThreadStart.
    void SetCancelHook(std::function<void(CTestThread &, uint32_t)> hook) { m_cancelHook = std::move(hook); }

    void Record(const std::string &entry)
    {
        std::lock_guard<std::mutex> held(m_logLock);
        m_log.push_back(entry);
    }

protected:
    int OnThread() override
    {
        Record("body");
        return m_body(*this);
    }
    void OnThreadStart() override { Record("start"); }
    void OnThreadStop() override
    {
        Record("stop");
        m_stopRequested.Set();
    }
    void OnThreadClose() override { Record("close"); }
    void OnMessageCancel(CZRMessageT &msg) override
    {
        Record("cancel " + std::to_string(msg.nId));
        if (m_cancelHook)
            m_cancelHook(*this, msg.nId);
    }

private:
    Body m_body;
    std::function<void(CTestThread &, uint32_t)> m_cancelHook;
    CTestEvent m_stopRequested;
    std::mutex m_logLock;
    std::vector<std::string> m_log;
};

// The body of the module's threads: loop on the queue until asked to stop.
int LoopUntilStopped(CTestThread &t)
{
    CZRMessageT msg;
    while (t.IsRunning())
        t.GetMessageW(msg, 10);
    return 0;
}

using Log = std::vector<std::string>;

} // namespace

TEST(ZRThread, StopAsksTheBodyToEndAndReturnsOnceItHasReturned)
{
    CTestEvent entered;
    std::atomic<bool> bReturned{false};
    CTestThread t([&](CTestThread &self) {
        entered.Set();
        LoopUntilStopped(self);
        bReturned = true;
        return 0;
    });
    EXPECT_EQ(t.IsRunning(), 0);
    ASSERT_EQ(t.ThreadStart(), ERR_OK);
    EXPECT_NE(t.IsRunning(), 0);
    ASSERT_TRUE(entered.Wait());

    EXPECT_EQ(t.ThreadStop(), ERR_OK);
    EXPECT_TRUE(bReturned);
    EXPECT_EQ(t.IsRunning(), 0);
    EXPECT_EQ(t.Log(), (Log{"start", "body", "stop", "close"}));
    // A second stop finds nothing to ask and does not call the hook again.
    EXPECT_EQ(t.ThreadStop(), ERR_OK);
    EXPECT_EQ(t.Log().size(), 4u);
}

TEST(ZRThread, ARunCanBeStartedAgainAfterItHasFinished)
{
    std::atomic<int> nRuns{0};
    CTestEvent ran;
    CTestThread t([&](CTestThread &) {
        ++nRuns;
        ran.Set();
        return 0;
    });
    // After a stop that waited for the end of the run, and after a body that ended on its own
    // (its worker may still be finishing or already gone).
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(t.ThreadStart(), ERR_OK);
        ASSERT_TRUE(ran.Wait());
        ran.Reset();
        EXPECT_EQ(nRuns, 2 * i - 1);
        ASSERT_EQ(t.ThreadStart(), ERR_OK);
        ASSERT_TRUE(ran.Wait());
        ran.Reset();
        t.ThreadStop();
        EXPECT_EQ(nRuns, 2 * i);
    }
}

TEST(ZRThread, MessagesLeftByARunAreCancelledAndNeverReachTheNext)
{
    CTestEvent entered, secondRan;
    std::atomic<int> nRun{0};
    std::atomic<int> nSecondRunGot{-1};
    CTestThread t([&](CTestThread &self) {
        if (++nRun == 1) {
            entered.Set();
            self.StopRequested().Wait(); // leaves its messages unread
            return 0;
        }
        CZRMessageT msg;
        nSecondRunGot = self.GetMessageW(msg, 0) == 0 ? int(msg.nId) : 0;
        secondRan.Set();
        return 0;
    });
    ASSERT_EQ(t.ThreadStart(), ERR_OK);
    ASSERT_TRUE(entered.Wait());
    for (uint32_t id = 1; id <= 3; ++id)
        EXPECT_EQ(t.PostMessageW(id, 0, 0, 0), ERR_OK);
    t.ThreadStop();
    EXPECT_EQ(t.Log(), (Log{"start", "body", "stop", "close", "cancel 1", "cancel 2", "cancel 3"}));

    // Nothing can be queued for a run that is over, so nothing can leak into the next one.
    EXPECT_EQ(t.PostMessageW(4, 0, 0, 0), ERR_FAIL);
    ASSERT_EQ(t.ThreadStart(), ERR_OK);
    ASSERT_TRUE(secondRan.Wait());
    t.ThreadStop();
    EXPECT_EQ(nSecondRunGot, 0);
}

TEST(ZRThread, PostingNeedsARunThatWillReadTheMessage)
{
    CTestThread t(LoopUntilStopped);
    EXPECT_EQ(t.PostMessageW(1, 0, 0, 0), ERR_FAIL); // never started
    ASSERT_EQ(t.ThreadStart(), ERR_OK);
    EXPECT_EQ(t.PostMessageW(2, 0, 0, 0), ERR_OK);
    t.ThreadStop();
    EXPECT_EQ(t.PostMessageW(3, 0, 0, 0), ERR_FAIL); // stopped
}

TEST(ZRThread, AMessagePostedRightAfterStartIsDeliveredToThatRun)
{
    CZRMessageT got;
    int nResult = -100;
    CTestEvent taken;
    CTestThread t([&](CTestThread &self) {
        nResult = self.GetMessageW(got, 0xFFFFFFFFu);
        taken.Set();
        return 0;
    });
    ASSERT_EQ(t.ThreadStart(), ERR_OK);
    // Most likely before the body has begun: the message still belongs to this run.
    ASSERT_EQ(t.PostMessageW(7, 70, 700, 0), ERR_OK);
    ASSERT_TRUE(taken.Wait());
    t.ThreadStop();
    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(got.nId, 7u);
    EXPECT_EQ(got.param1, 70u);
    EXPECT_EQ(got.param2, 700u);
}

TEST(ZRThread, StartAndStopFromInsideTheBodyReturnAtOnceAndTheNewRunFollows)
{
    CTestEvent asked, proceed, secondEntered;
    std::atomic<int> nRun{0};
    int nAfterStop = -1, nAfterStart = -1;
    uint32_t nSecondGot = 0;
    CTestThread t([&](CTestThread &self) {
        if (++nRun == 1) {
            self.ThreadStop();
            nAfterStop = self.IsRunning();
            self.ThreadStart();
            // This body was asked to stop; the run scheduled behind it does not change that.
            nAfterStart = self.IsRunning();
            asked.Set();
            proceed.Wait();
            return 0;
        }
        CZRMessageT msg;
        if (self.GetMessageW(msg, 0xFFFFFFFFu) == 0)
            nSecondGot = msg.nId;
        secondEntered.Set();
        return LoopUntilStopped(self);
    });
    ASSERT_EQ(t.ThreadStart(), ERR_OK);
    ASSERT_TRUE(asked.Wait());
    EXPECT_EQ(nAfterStop, 0);
    EXPECT_EQ(nAfterStart, 0);
    // Elsewhere the newest run counts: it is due, and takes messages.
    EXPECT_NE(t.IsRunning(), 0);
    EXPECT_EQ(t.PostMessageW(42, 0, 0, 0), ERR_OK);
    proceed.Set();
    ASSERT_TRUE(secondEntered.Wait());
    t.ThreadStop();
    EXPECT_EQ(nRun, 2);
    EXPECT_EQ(nSecondGot, 42u);
    EXPECT_EQ(t.Log(), (Log{"start", "body", "stop", "close", "start", "body", "stop", "close"}));
}

TEST(ZRThread, StartWhileARunIsFinishingRunsTheBodyOnceMoreAfterIt)
{
    CTestEvent firstEntered, firstStopping, release, secondEntered, stopperDone;
    std::atomic<int> nRun{0};
    CTestThread t([&](CTestThread &self) {
        if (++nRun == 1) {
            firstEntered.Set();
            LoopUntilStopped(self);
            firstStopping.Set();
            release.Wait();
            return 0;
        }
        secondEntered.Set();
        return LoopUntilStopped(self);
    });
    ASSERT_EQ(t.ThreadStart(), ERR_OK);
    ASSERT_TRUE(firstEntered.Wait());
    std::thread stopper([&] {
        t.ThreadStop();
        stopperDone.Set();
    });
    ASSERT_TRUE(firstStopping.Wait());
    EXPECT_EQ(t.IsRunning(), 0);

    // Neither call waits for the finishing body; together they schedule exactly one run.
    EXPECT_EQ(t.ThreadStart(), ERR_OK);
    EXPECT_EQ(t.ThreadStart(), ERR_OK);
    EXPECT_NE(t.IsRunning(), 0);
    EXPECT_FALSE(stopperDone.IsSet()); // the first body has not returned yet

    release.Set();
    ASSERT_TRUE(secondEntered.Wait());
    stopper.join(); // it waited for the first run only
    t.ThreadStop();
    EXPECT_EQ(nRun, 2);
}

TEST(ZRThread, AStartWhileTheWorkerDiscardsItsLastMessagesIsNotLost)
{
    CTestEvent secondRan;
    std::atomic<int> nRun{0};
    CTestThread t([&](CTestThread &self) {
        if (++nRun == 1)
            self.PostMessageW(1, 0, 0, 0); // left unread: discarded once the body returns
        else
            secondRan.Set();
        return 0;
    });
    // Message 1 schedules a run, gives it message 2 and cancels it again: the worker discards
    // message 2 after it has seen that no run is due, the step before it ends. Starting a run
    // from there finds the worker still alive and leaves the run to it.
    t.SetCancelHook([](CTestThread &self, uint32_t nId) {
        if (nId == 1) {
            self.ThreadStart();
            self.PostMessageW(2, 0, 0, 0);
            self.ThreadStop();
        } else {
            self.ThreadStart();
        }
    });
    ASSERT_EQ(t.ThreadStart(), ERR_OK);
    ASSERT_TRUE(secondRan.Wait());
    t.ThreadStop();
    EXPECT_EQ(nRun, 2);
    const Log log = t.Log();
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(Log(log.begin(), log.begin() + 8),
              (Log{"start", "body", "close", "cancel 1", "stop", "cancel 2", "start", "body"}));
}

TEST(ZRThread, StopCancelsTheRunScheduledBehindTheCurrentOne)
{
    CTestEvent entered;
    std::atomic<int> nRun{0};
    CTestThread t([&](CTestThread &self) {
        ++nRun;
        entered.Set();
        self.StopRequested().Wait();
        return 0;
    });
    ASSERT_EQ(t.ThreadStart(), ERR_OK);
    ASSERT_TRUE(entered.Wait());
    ASSERT_EQ(t.ThreadStart(), ERR_OK); // due once the current body returns
    t.ThreadStop();
    EXPECT_EQ(nRun, 1);
    EXPECT_EQ(t.IsRunning(), 0);
    EXPECT_EQ(t.Log(), (Log{"start", "body", "stop", "close"}));
}

TEST(ZRThread, GetMessageWaitsAtMostItsTimeoutAndWakesForAMessageOrAStop)
{
    using Clock = std::chrono::steady_clock;
    CTestEvent ready, gotFirst;
    int nEmpty10 = 0, nEmpty0 = 0, nPosted = -100, nStopped = -100;
    Clock::duration waited{};
    CZRMessageT msg;
    CTestThread t([&](CTestThread &self) {
        const auto begin = Clock::now();
        nEmpty10 = self.GetMessageW(msg, 10);
        waited = Clock::now() - begin;
        nEmpty0 = self.GetMessageW(msg, 0);
        ready.Set();
        nPosted = self.GetMessageW(msg, 0xFFFFFFFFu);
        gotFirst.Set();
        nStopped = self.GetMessageW(msg, 0xFFFFFFFFu); // only the stop ends this wait
        return 0;
    });
    ASSERT_EQ(t.ThreadStart(), ERR_OK);
    ASSERT_TRUE(ready.Wait());
    CZRMessageT notMine;
    EXPECT_NE(t.GetMessageW(notMine, 0), 0); // not on the worker
    ASSERT_EQ(t.PostMessageW(5, 0, 0, 0), ERR_OK);
    ASSERT_TRUE(gotFirst.Wait());
    t.ThreadStop();

    EXPECT_NE(nEmpty10, 0);
    EXPECT_GE(waited, std::chrono::milliseconds(10));
    EXPECT_NE(nEmpty0, 0);
    EXPECT_EQ(nPosted, 0);
    EXPECT_EQ(msg.nId, 5u);
    EXPECT_NE(nStopped, 0);
}

TEST(ZRThread, PostingWithinTheQueueReserveDoesNotAllocate)
{
    CTestEvent entered, release;
    CTestThread t(
        [&](CTestThread &) {
            entered.Set();
            release.Wait();
            return 0;
        },
        30);
    ASSERT_EQ(t.ThreadStart(), ERR_OK);
    ASSERT_TRUE(entered.Wait());
    zrtest::CAllocCounter count;
    for (uint32_t id = 0; id < 30; ++id)
        ASSERT_EQ(t.PostMessageW(id, 0, 0, 0), ERR_OK);
    EXPECT_EQ(count.OnThisThread(), 0u);
    // One more than the reserve has to grow the queue, which the counter sees where it sees the
    // library's allocations (not on Windows, where a DLL allocates through its own operator new).
    ASSERT_EQ(t.PostMessageW(30, 0, 0, 0), ERR_OK);
    if (zrtest::AllocCounterSeesMalloc()) {
        EXPECT_GE(count.OnThisThread(), 1u);
    }
    release.Set();
    t.ThreadStop();
}

TEST(ZRThread, MessagesFromSeveralThreadsAllArriveInEachThreadsOrder)
{
    constexpr int kProducers = 4;
    constexpr int kEach = 2000;
    std::vector<uintptr_t> nextSeq(kProducers, 0);
    bool bInOrder = true;
    int nReceived = 0;
    CTestEvent entered;
    // A small reserve, so the queue also has to grow while it is in use.
    CTestThread t(
        [&](CTestThread &self) {
            entered.Set();
            CZRMessageT msg;
            while (nReceived < kProducers * kEach && self.GetMessageW(msg, 0xFFFFFFFFu) == 0) {
                bInOrder = bInOrder && msg.param2 == nextSeq[msg.param1]++;
                ++nReceived;
            }
            return 0;
        },
        4);
    ASSERT_EQ(t.ThreadStart(), ERR_OK);
    ASSERT_TRUE(entered.Wait());
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&t, p] {
            for (int i = 0; i < kEach; ++i)
                t.PostMessageW(1, uintptr_t(p), uintptr_t(i), 0);
        });
    }
    for (auto &producer : producers)
        producer.join();
    t.ThreadStop();
    EXPECT_EQ(nReceived, kProducers * kEach);
    EXPECT_TRUE(bInOrder);
}

TEST(ZRThread, DestroyingTheObjectStopsItsRunAndJoinsTheWorker)
{
    CTestEvent entered;
    std::atomic<bool> bReturned{false};
    auto t = std::make_unique<CTestThread>([&](CTestThread &self) {
        entered.Set();
        LoopUntilStopped(self);
        bReturned = true;
        return 0;
    });
    ASSERT_EQ(t->ThreadStart(), ERR_OK);
    ASSERT_TRUE(entered.Wait());
    t.reset();
    EXPECT_TRUE(bReturned);
}

#if defined(__linux__)
// A child of fork that releases the last reference to an object whose thread runs in the
// parent: before, its ThreadStop waited for ever for a thread the child does not have.
TEST(ZRThread, AForkedChildStopsAndDestroysAThreadThatWasNotForkedWithoutWaiting)
{
    CTestEvent entered;
    auto t = std::make_unique<CTestThread>([&](CTestThread &self) {
        entered.Set();
        return LoopUntilStopped(self);
    });
    ASSERT_EQ(t->ThreadStart(), ERR_OK);
    ASSERT_TRUE(entered.Wait());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int nStop = t->ThreadStop();
        t.reset();
        _exit(nStop == ERR_OK ? 0 : 1);
    }
    const int nStatus = zrtest::WaitForChild(pid, std::chrono::seconds(60));
    ASSERT_NE(nStatus, -1) << "the child hung in ThreadStop";
    EXPECT_EQ(nStatus, 0);
    // The parent's own thread was not touched: it stops as ever.
    EXPECT_NE(t->IsRunning(), 0);
    EXPECT_EQ(t->ThreadStop(), ERR_OK);
    EXPECT_EQ(t->Log(), (Log{"start", "body", "stop", "close"}));
}
#endif

namespace {

// Deletes itself from its own body, as a player may when its last owner lets go on its thread.
class CSelfDeleting : public CZRThread {
public:
    explicit CSelfDeleting(CTestEvent &destroyed) : CZRThread("ZRSelfDelete", 0, 4), m_destroyed(destroyed) {}
    ~CSelfDeleting() override
    {
        ThreadStop(); // on its own worker: returns at once
        m_destroyed.Set();
    }

protected:
    int OnThread() override
    {
        PostMessageW(1, 0, 0, 0); // left for the worker to drop
        delete this;
        return 0;
    }
    void OnThreadClose() override { ADD_FAILURE() << "hook called on a destroyed object"; }

private:
    CTestEvent &m_destroyed;
};

#if defined(__linux__)
bool ThreadNamedExists(const std::string &name)
{
    bool bFound = false;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string line;
            bFound = bFound || (std::getline(comm, line) && line == name);
        }
        closedir(tasks);
    }
    return bFound;
}
#endif

} // namespace

TEST(ZRThread, AnObjectDestroyedFromItsOwnBodyLetsItsWorkerEndWithoutTouchingIt)
{
    CTestEvent destroyed;
    auto *t = new CSelfDeleting(destroyed);
    ASSERT_EQ(t->ThreadStart(), ERR_OK);
    ASSERT_TRUE(destroyed.Wait());
#if defined(__linux__)
    // The worker is detached; watch it end so that a late touch of the object happens inside
    // this test, where the sanitizers report it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ThreadNamedExists("ZRSelfDelete") && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    EXPECT_FALSE(ThreadNamedExists("ZRSelfDelete"));
#endif
}
