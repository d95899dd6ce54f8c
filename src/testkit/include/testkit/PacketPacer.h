// Hands packets in at the rate they play, as a live source sends them: after a head start of
// packets handed in at once, each packet is due one packet time after the one before. The times
// are counted from the start, not from the last wake-up, so a late wake-up is made up at once
// and lateness never adds up over a long stream.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <thread>

namespace zrtest {

class CPacketPacer {
public:
    // `nAhead` packets go at once (1: only the first; 0: even the first waits a period); packet
    // n after them is due at the start plus (n - nAhead + 1) periods.
    explicit CPacketPacer(size_t nAhead, std::chrono::milliseconds period = std::chrono::milliseconds(60))
        : m_nAhead(nAhead), m_period(period)
    {
    }

    // Returns when the next packet is due.
    void WaitTurn()
    {
        const uint64_t n = m_nNext++;
        if (n >= m_nAhead)
            std::this_thread::sleep_until(m_start + m_period * (n - m_nAhead + 1));
    }

private:
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    const size_t m_nAhead;
    const std::chrono::milliseconds m_period;
    uint64_t m_nNext = 0;
};

} // namespace zrtest
