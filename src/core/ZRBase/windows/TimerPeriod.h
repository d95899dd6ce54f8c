// The system timer at 1 ms for as long as a thread's run lasts.
//
// Windows ends timed waits (Sleep, WaitForSingleObject and the C++ library's waits built on
// them) on ticks of the system timer, 15.625 ms apart unless some program asks for more: a 10 ms
// message wait would then last 15.6 ms and a 40 ms sleep 46.9 ms. timeBeginPeriod(1) asks for
// 1 ms ticks, at some cost in power, so it is held only while a run executes and always given
// back. Elsewhere waits are already fine-grained and this does nothing.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <timeapi.h>

class CZRTimerPeriod {
public:
    CZRTimerPeriod() : m_bHeld(timeBeginPeriod(1) == TIMERR_NOERROR) {}
    ~CZRTimerPeriod()
    {
        if (m_bHeld)
            timeEndPeriod(1);
    }
    CZRTimerPeriod(const CZRTimerPeriod &) = delete;
    CZRTimerPeriod &operator=(const CZRTimerPeriod &) = delete;

private:
    bool m_bHeld;
};
#else
class CZRTimerPeriod {
public:
    CZRTimerPeriod() = default;
    CZRTimerPeriod(const CZRTimerPeriod &) = delete;
    CZRTimerPeriod &operator=(const CZRTimerPeriod &) = delete;
};
#endif
