// Pacing that holds on a coarse timer: Windows' at its default resolution, where every sleep
// lasts a whole number of 15.625 ms ticks, at least what was asked. A 40 ms sleep then lasts
// 46.9 ms; the player's period must still be 40 ms, and never shorter.
//
// The timer is simulated: time moves only when the pacer sleeps (by whole ticks) or yields (by
// the 20 us a turn of a spinning thread may take), so the figures are exact whatever the load of
// the machine. One real-time run shows the same on the machine's clock.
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

constexpr std::chrono::nanoseconds kTick(15625000);
constexpr std::chrono::microseconds kYieldStep(20);

Clock::duration WholeTicks(Clock::duration duration)
{
    return (duration + kTick - std::chrono::nanoseconds(1)) / kTick * kTick;
}

// The simulated timer; one run at a time advances it.
std::atomic<int64_t> g_nNowNs{0};
std::atomic<int> g_nSleeps{0};
std::atomic<int> g_nYields{0};

Clock::time_point SimulatedNow()
{
    return Clock::time_point(std::chrono::nanoseconds(g_nNowNs.load()));
}

void SimulatedCoarseSleep(Clock::duration duration)
{
    ++g_nSleeps;
    g_nNowNs += std::chrono::duration_cast<std::chrono::nanoseconds>(WholeTicks(duration)).count();
}

void SimulatedYield()
{
    ++g_nYields;
    g_nNowNs += std::chrono::duration_cast<std::chrono::nanoseconds>(kYieldStep).count();
}

const CZRPacer::Timer kSimulatedCoarseTimer = {&SimulatedNow, &SimulatedCoarseSleep, &SimulatedYield};

// The machine's clock with sleeps rounded up to whole ticks as a coarse timer would.
void CoarseSleep(Clock::duration duration)
{
    std::this_thread::sleep_for(WholeTicks(duration));
}

void Yield()
{
    std::this_thread::yield();
}

const CZRPacer::Timer kRealCoarseTimer = {&Clock::now, &CoarseSleep, &Yield};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Periods {
    double fMin, fMedian, fMean, fMax;
};

Periods Measure(const std::vector<Clock::time_point> &times)
{
    std::vector<double> periods;
    for (size_t i = 1; i < times.size(); ++i)
        periods.push_back(Ms(times[i] - times[i - 1]).count());
    double fSum = 0;
    for (double f : periods)
        fSum += f;
    return {*std::min_element(periods.begin(), periods.end()), Median(periods), fSum / periods.size(),
            *std::max_element(periods.begin(), periods.end())};
}

TEST(PacerTest, WaitsEndAtTheirDeadlineNotAtTheCoarseTimersNextTick)
{
    CZRPacer pacer(kSimulatedCoarseTimer);
    std::vector<double> lateness;
    for (int i = 0; i < 40; ++i) {
        // Deadlines off the tick grid, as the end of a packet's work falls.
        const Clock::time_point deadline = SimulatedNow() + std::chrono::microseconds(40000 + 977 * i);
        pacer.WaitUntil(deadline);
        lateness.push_back(Ms(SimulatedNow() - deadline).count());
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
    CZRPacer pacer(kSimulatedCoarseTimer);
    const int nSleeps = g_nSleeps;
    const int nYields = g_nYields;
    pacer.WaitUntil(SimulatedNow());
    pacer.WaitUntil(SimulatedNow() - std::chrono::seconds(1));
    EXPECT_EQ(g_nSleeps, nSleeps);
    EXPECT_EQ(g_nYields, nYields);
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

std::vector<Clock::time_point> PacketTimes(const CZRPacer::Timer &timer, int nPackets)
{
    zrtest::CTempDir dir;
    const std::string strPath = MakePacedFile(dir, nPackets);
    playertest::PacketRecorder recorder;
    std::mutex lock;
    std::vector<Clock::time_point> times;
    recorder.onPacket = [&](size_t) {
        std::lock_guard<std::mutex> held(lock);
        times.push_back(timer.pfnNow());
    };
    playertest::RecordingPlayer player(recorder);
    player.m_pacer = CZRPacer(timer);
    player.Start(CZRString(strPath.c_str()));
    EXPECT_TRUE(recorder.WaitForRuns(1));
    std::lock_guard<std::mutex> held(lock);
    return times;
}

TEST(PlayerPacingTest, PacketsLeaveFortyMillisecondsApartOnACoarseTimer)
{
    constexpr int kPackets = 100;
    const std::vector<Clock::time_point> times = PacketTimes(kSimulatedCoarseTimer, kPackets);
    ASSERT_EQ(times.size(), static_cast<size_t>(kPackets));
    const Periods periods = Measure(times);
    printf("period on a simulated 15.625 ms timer: min %.3f ms, median %.3f ms, mean %.3f ms, max %.3f ms\n",
           periods.fMin, periods.fMedian, periods.fMean, periods.fMax);
    EXPECT_GE(periods.fMin, 40.0);
    EXPECT_LE(periods.fMedian, 40.3);
}

TEST(PlayerPacingTest, OnTheMachinesClockNoPeriodIsShorterThanFortyMilliseconds)
{
    // Real time, so only the bound that load cannot break is checked; the figures are printed.
    constexpr int kPackets = 25;
    const std::vector<Clock::time_point> times = PacketTimes(kRealCoarseTimer, kPackets);
    ASSERT_EQ(times.size(), static_cast<size_t>(kPackets));
    const Periods periods = Measure(times);
    printf("period on the machine's clock, sleeps in 15.625 ms ticks: min %.3f ms, median %.3f ms, mean %.3f ms, "
           "max %.3f ms\n",
           periods.fMin, periods.fMedian, periods.fMean, periods.fMax);
    EXPECT_GE(periods.fMin, 40.0);
}

} // namespace
