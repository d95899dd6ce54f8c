// Packets on a schedule: one per period, each at its deadline and not before it.
//
// The deadlines are fixed from the start of a run, each one period after the one before, so a
// stream keeps real time whatever a turn's own work costs: a period measured from the end of
// each turn would add that work (and each sleep's lateness) to every packet, and a stream that
// loses a millisecond a packet starves its receiver of a second of audio every 40 s. A packet
// that a loaded machine delays goes late, and the next waits less; only a stall longer than
// kMaxLag (a suspended machine, a handler that blocked) is not made up, since the packets it
// held up would leave in one burst.
//
// A wait is one sleep to its deadline where the system's timer ends sleeps there. On a coarse
// timer (Windows without a high-resolution timer, whose sleeps end on its next tick) the pacer
// sleeps only while more than a margin that its sleeps' lateness has shown remains, and yields
// the processor for the rest, so each wait still ends within a fraction of a millisecond after
// its deadline; a timer whose lateness stays within kFineLateness (the 1 ms period that a run
// holds there) is slept on straight, since the schedule absorbs that much.
#pragma once

#include <chrono>

#include "ZRAudioSystem.h"

class CZRPacer {
public:
    using Clock = std::chrono::steady_clock;

    // The clock a pacer reads and the sleep it waits with: the system's, or a test's own.
    class Timer {
    public:
        virtual Clock::time_point Now() = 0;
        // Returns once Now() has reached `deadline`: late by a tick of a coarse timer, and by
        // the scheduler's delay on a loaded machine.
        virtual void SleepUntil(Clock::time_point deadline) = 0;
        // Whether SleepUntil ends at its deadline rather than on a coarse timer's next tick.
        virtual bool Precise() = 0;
        virtual void YieldTurn() = 0;

    protected:
        ~Timer() = default;
    };

    // A stall beyond this is not made up (see above): the schedule begins again.
    static constexpr std::chrono::milliseconds kMaxLag{200};

    CZRPacer();
    CZRPacer(const CZRPacer &) = delete;
    CZRPacer &operator=(const CZRPacer &) = delete;

    // A test's timer in place of the system's, from the next wait on; it must outlive the pacer.
    void UseTimer(Timer &timer);

    Clock::time_point Now() const { return m_pTimer->Now(); }
    // Starts a schedule: its first wait ends one period after that wait begins (after the first
    // packet has gone, so no later packet leaves less than a whole number of periods after it).
    void Begin() { m_bScheduled = false; }
    // Waits for the deadline one period after the previous one.
    void WaitNext(Clock::duration period);
    // Returns once the timer's clock has reached `deadline`, at once if it has.
    void WaitUntil(Clock::time_point deadline);

private:
    class SystemTimer : public Timer {
    public:
        Clock::time_point Now() override { return Clock::now(); }
        void SleepUntil(Clock::time_point deadline) override { m_sleep.SleepUntil(deadline); }
        bool Precise() override { return m_sleep.Precise(); }
        void YieldTurn() override;

    private:
        CZRSleepTimer m_sleep;
    };

    void WaitOnCoarseTimer(Clock::time_point deadline);

    SystemTimer m_systemTimer;
    Timer *m_pTimer;
    bool m_bScheduled;
    Clock::time_point m_deadline;
    // On a coarse timer: the part of a wait not slept, from the lateness of the latest sleeps
    // (about 2.5 s of waits).
    static constexpr int kLatenessKept = 64;
    Clock::duration m_margin;
    Clock::duration m_lateness[kLatenessKept];
    int m_nNextLateness;
};
