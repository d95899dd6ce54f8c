// Pacing that keeps real time: one packet per 40 ms on a schedule, whatever a turn's work, the
// timer or the machine's load do to each wait.
//
// The timers are simulated: time moves only when the pacer sleeps or yields and when a handler
// works, so the figures are exact whatever the load of the machine. A coarse timer is Windows'
// at its default resolution, where every sleep lasts a whole number of 15.625 ms ticks; a
// precise one ends each sleep at its deadline. A loaded machine wakes each sleeper late by a
// few milliseconds (now and then by 25), and a yield hands the core to the threads that keep it
// busy for a time slice. One real-time run shows the schedule on the machine's clock.
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "win/Pacer.h"

namespace {

using Clock = CZRPacer::Clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr std::chrono::milliseconds kPeriod(40);
constexpr std::chrono::nanoseconds kTick(15625000);
constexpr std::chrono::microseconds kYieldStep(20);
// What a loaded machine's busy threads take before a yielding one runs again.
constexpr std::chrono::milliseconds kLoadedSlice(3);
// The handlers' work inside each packet's commit: a period measured from its end would grow
// by it.
constexpr std::chrono::milliseconds kHandlerWork(1);

Clock::duration WholeTicks(Clock::duration duration)
{
    return (duration + kTick - std::chrono::nanoseconds(1)) / kTick * kTick;
}

class SimulatedTimer : public CZRPacer::Timer {
public:
    SimulatedTimer(bool bPrecise, bool bLoaded) : m_bPrecise(bPrecise), m_bLoaded(bLoaded) {}

    Clock::time_point Now() override { return Clock::time_point(std::chrono::nanoseconds(m_nNowNs.load())); }
    void SleepUntil(Clock::time_point deadline) override
    {
        ++m_nSleeps;
        const Clock::time_point now = Now();
        if (deadline <= now)
            return;
        Advance((m_bPrecise ? deadline - now : WholeTicks(deadline - now)) + WakeDelay());
    }
    bool Precise() override { return m_bPrecise; }
    void YieldTurn() override
    {
        ++m_nYields;
        Advance(m_bLoaded ? Clock::duration(kLoadedSlice) : Clock::duration(kYieldStep));
    }

    void Advance(Clock::duration duration)
    {
        m_nNowNs += std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    }
    int Sleeps() const { return m_nSleeps; }
    int Yields() const { return m_nYields; }

private:
    // Loaded: 0 to 4 ms late, every 16th wake 25 ms, from a fixed sequence.
    Clock::duration WakeDelay()
    {
        if (!m_bLoaded)
            return Clock::duration::zero();
        m_nSeed = m_nSeed * 1103515245u + 12345u;
        if (++m_nWakes % 16 == 0)
            return std::chrono::milliseconds(25);
        return std::chrono::microseconds((m_nSeed >> 8) % 4000);
    }

    const bool m_bPrecise;
    const bool m_bLoaded;
    // One player's thread moves it; the test reads it once the run has returned.
    std::atomic<int64_t> m_nNowNs{1000000000};
    std::atomic<int> m_nSleeps{0};
    std::atomic<int> m_nYields{0};
    uint32_t m_nSeed = 1;
    int m_nWakes = 0;
};

// The machine's clock with sleeps rounded up to whole ticks as a coarse timer would.
class RealCoarseTimer : public CZRPacer::Timer {
public:
    Clock::time_point Now() override { return Clock::now(); }
    void SleepUntil(Clock::time_point deadline) override
    {
        const Clock::time_point now = Clock::now();
        if (deadline > now)
            std::this_thread::sleep_for(WholeTicks(deadline - now));
    }
    bool Precise() override { return false; }
    void YieldTurn() override { std::this_thread::yield(); }
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Pacing {
    double fMinMs, fMedianMs, fMaxMs;
    // The audio sent (one period a packet after the first) over the time it took.
    double fShareOfRealTime;
    // The earliest a packet left against its place on the schedule from the first one: negative
    // when one left ahead of real time.
    double fLeastLeadMs;
};

Pacing Measure(const std::vector<Clock::time_point> &times)
{
    std::vector<double> periods;
    double fLeastLead = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        periods.push_back(Ms(times[i] - times[i - 1]).count());
        const double fLead = Ms(times[i] - times[0]).count() - Ms(kPeriod).count() * static_cast<double>(i);
        fLeastLead = i == 1 ? fLead : std::min(fLeastLead, fLead);
    }
    const double fSent = Ms(kPeriod).count() * static_cast<double>(periods.size());
    return {*std::min_element(periods.begin(), periods.end()), Median(periods),
            *std::max_element(periods.begin(), periods.end()), fSent / Ms(times.back() - times.front()).count(),
            fLeastLead};
}

TEST(PacerTest, WaitsEndAtTheirDeadlineNotAtTheCoarseTimersNextTick)
{
    SimulatedTimer timer(false, false);
    CZRPacer pacer;
    pacer.UseTimer(timer);
    std::vector<double> lateness;
    for (int i = 0; i < 40; ++i) {
        // Deadlines off the tick grid, as the end of a packet's work falls.
        const Clock::time_point deadline = timer.Now() + std::chrono::microseconds(40000 + 977 * i);
        pacer.WaitUntil(deadline);
        lateness.push_back(Ms(timer.Now() - deadline).count());
    }
    const size_t nLate = static_cast<size_t>(
        std::count_if(lateness.begin(), lateness.end(), [](double f) { return f > Ms(kYieldStep).count(); }));
    printf("waits on a simulated 15.625 ms timer: median lateness %.3f ms, %zu of %zu later than one yield\n",
           Median(lateness), nLate, lateness.size());
    EXPECT_GE(*std::min_element(lateness.begin(), lateness.end()), 0.0);
    EXPECT_LE(Median(lateness), Ms(kYieldStep).count());
    // The first wait learns the timer; later ones are late only when the margin has faded
    // below what the timer needs and one sleep shows it again.
    EXPECT_LE(nLate, lateness.size() / 8);
}

TEST(PacerTest, ADeadlineThatHasPassedReturnsWithoutWaiting)
{
    for (const bool bPrecise : {false, true}) {
        SimulatedTimer timer(bPrecise, false);
        CZRPacer pacer;
        pacer.UseTimer(timer);
        pacer.WaitUntil(timer.Now());
        pacer.WaitUntil(timer.Now() - std::chrono::seconds(1));
        EXPECT_EQ(timer.Sleeps(), 0) << (bPrecise ? "precise" : "coarse");
        EXPECT_EQ(timer.Yields(), 0) << (bPrecise ? "precise" : "coarse");
    }
}

// A late turn is made up by the next waits; a stall beyond the pacer's limit is not, so that the
// packets it held up do not leave in one burst.
TEST(PacerTest, AShortStallIsMadeUpAndALongOneBeginsTheScheduleAgain)
{
    struct Case {
        std::chrono::milliseconds stall;
        int nWaitsAtOnce; // the waits after the stall that find their deadline passed
    };
    for (const Case &c : {Case{std::chrono::milliseconds(100), 2}, Case{std::chrono::milliseconds(1000), 1}}) {
        SimulatedTimer timer(true, false);
        CZRPacer pacer;
        pacer.UseTimer(timer);
        pacer.Begin();
        pacer.WaitNext(kPeriod);
        timer.Advance(c.stall);
        for (int i = 0; i < c.nWaitsAtOnce; ++i)
            pacer.WaitNext(kPeriod);
        EXPECT_EQ(timer.Sleeps(), 1) << c.stall.count() << " ms stall";
        const Clock::time_point before = timer.Now();
        pacer.WaitNext(kPeriod);
        EXPECT_EQ(timer.Sleeps(), 2) << c.stall.count() << " ms stall";
        const Clock::duration waited = timer.Now() - before;
        EXPECT_GT(waited, Clock::duration::zero()) << c.stall.count() << " ms stall";
        EXPECT_LE(waited, Clock::duration(kPeriod)) << c.stall.count() << " ms stall";
    }
}

// MPEG-1 Layer III at 128 kbit/s: 640-byte chunks, one per 40 ms.
std::string MakePacedFile(const zrtest::CTempDir &dir, int nPackets)
{
    const std::string strPath = dir / "paced.mp3";
    std::ofstream file(strPath, std::ios::binary);
    const char header[] = {'\xFF', '\xFB', '\x90', '\x64'};
    file.write(header, sizeof header);
    file << std::string(static_cast<size_t>(nPackets) * 640, '\x55');
    return strPath;
}

// The times the player's packets reach a handler that then works for `work` (on a simulated
// timer: moves its clock).
template <typename F>
std::vector<Clock::time_point> PacketTimes(CZRPacer::Timer &timer, int nPackets, F work)
{
    zrtest::CTempDir dir;
    const std::string strPath = MakePacedFile(dir, nPackets);
    playertest::PacketRecorder recorder;
    std::mutex lock;
    std::vector<Clock::time_point> times;
    recorder.onPacket = [&](size_t) {
        {
            std::lock_guard<std::mutex> held(lock);
            times.push_back(timer.Now());
        }
        work();
    };
    playertest::RecordingPlayer player(recorder);
    player.m_pacer.UseTimer(timer);
    player.Start(CZRString(strPath.c_str()));
    EXPECT_TRUE(recorder.WaitForRuns(1));
    std::lock_guard<std::mutex> held(lock);
    return times;
}

TEST(PlayerPacingTest, PacketsKeepRealTimeOnEveryTimerIdleAndLoaded)
{
    constexpr int kPackets = 100;
    struct Case {
        const char *pszName;
        bool bPrecise;
        bool bLoaded;
    };
    const Case kCases[] = {
        {"coarse timer, idle", false, false},
        {"coarse timer, loaded", false, true},
        {"precise timer, idle", true, false},
        {"precise timer, loaded", true, true},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.pszName);
        SimulatedTimer timer(c.bPrecise, c.bLoaded);
        const std::vector<Clock::time_point> times =
            PacketTimes(timer, kPackets, [&] { timer.Advance(kHandlerWork); });
        ASSERT_EQ(times.size(), static_cast<size_t>(kPackets));
        const Pacing pacing = Measure(times);
        printf("%s, %lld ms of work a packet: period min %.3f, median %.3f, max %.3f ms; share of real time %.4f; "
               "earliest against the schedule %+.3f ms; %d sleeps, %d yields for %d packets\n",
               c.pszName, static_cast<long long>(kHandlerWork.count()), pacing.fMinMs, pacing.fMedianMs,
               pacing.fMaxMs, pacing.fShareOfRealTime, pacing.fLeastLeadMs, timer.Sleeps(), timer.Yields(),
               kPackets);
        // Never ahead of real time, and not behind it by more than the last packet's lateness.
        EXPECT_GE(pacing.fLeastLeadMs, 0.0);
        EXPECT_GE(pacing.fShareOfRealTime, 0.99);
        if (!c.bLoaded) {
            EXPECT_LE(pacing.fMedianMs, 40.3);
        }
        if (c.bPrecise) {
            // One wake a packet, however late the machine wakes it.
            EXPECT_EQ(timer.Yields(), 0);
            EXPECT_EQ(timer.Sleeps(), kPackets);
        }
    }
}

TEST(PlayerPacingTest, OnTheMachinesClockNoPacketLeavesAheadOfRealTime)
{
    // Real time, so only the bound that load cannot break is checked; the figures are printed.
    constexpr int kPackets = 25;
    RealCoarseTimer timer;
    const std::vector<Clock::time_point> times = PacketTimes(timer, kPackets, [] {});
    ASSERT_EQ(times.size(), static_cast<size_t>(kPackets));
    const Pacing pacing = Measure(times);
    printf("on the machine's clock, sleeps in 15.625 ms ticks: period min %.3f, median %.3f, max %.3f ms; share of "
           "real time %.4f; earliest against the schedule %+.3f ms\n",
           pacing.fMinMs, pacing.fMedianMs, pacing.fMaxMs, pacing.fShareOfRealTime, pacing.fLeastLeadMs);
    EXPECT_GE(pacing.fLeastLeadMs, 0.0);
}

// The system's own timer, on the machine's clock: never before a deadline. Which kind of timer
// the system gave is printed (Windows has a high-resolution one from 10 1803 on; wine may not).
TEST(PacerTest, OnTheSystemsTimerNoWaitEndsBeforeItsDeadline)
{
    constexpr int kWaits = 10;
    CZRPacer pacer;
    pacer.Begin();
    const Clock::time_point start = pacer.Now();
    pacer.WaitNext(kPeriod);
    std::vector<double> lateness;
    for (int i = 1; i <= kWaits; ++i) {
        const Clock::time_point deadline = start + kPeriod * i;
        lateness.push_back(Ms(pacer.Now() - deadline).count());
        pacer.WaitNext(kPeriod);
    }
    printf("system timer (%s): median lateness %.3f ms, least %.3f ms\n",
           CZRSleepTimer().Precise() ? "precise" : "coarse: margin and yields", Median(lateness),
           *std::min_element(lateness.begin(), lateness.end()));
    EXPECT_GE(*std::min_element(lateness.begin(), lateness.end()), 0.0);
}

} // namespace
