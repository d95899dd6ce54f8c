// How much sound a playback stream keeps queued in the server. Less is heard sooner; too little
// and the sink runs dry whenever our mainloop thread is woken late, which a busy machine does.
// No setting suits every machine, so each stream finds its own. It rises one step after every
// underflow that was ours (the producer had given the sound, we were late to hand it on), and
// comes down one step again only after a long clean run, a longer one each time a lowered
// level has failed again, so that a machine that needs a level keeps it instead of paying a
// gap every few minutes to test it.
//
// A stream starts at half the old fixed setting and steps down towards the floor every ten
// seconds until its first underflow: starting at the floor itself cost the first second of
// nearly every stream a gap or two on a busy machine, and the first seconds are the start of a
// prompt or a call, so a short sound plays whole at the start level and a call reaches the
// floor within half a minute. After that first underflow only the slow rule lowers it.
#pragma once

#include <pulse/sample.h>
#include <pulse/timeval.h>

#include <stddef.h>

#include <algorithm>
#include <iterator>

namespace zrwave {

class CPulseLatency {
public:
    // Targets from our write to the sink's output. The first is about twice the floor of a
    // local server at 2 ms granularity; the last is the fixed setting this replaces, which
    // held on every machine tried.
    static constexpr unsigned kLevelsMs[] = {6, 8, 11, 15, 20, 30};
    static constexpr size_t kLevels = std::size(kLevelsMs);
    static constexpr size_t kStartLevel = 3;
    // Until the first underflow, the next level down is tried after this long clean.
    static constexpr pa_usec_t kProbeRunUs = 10 * PA_USEC_PER_SEC;
    // After it, a level is tried again one step lower after this long without an underflow...
    static constexpr pa_usec_t kCleanRunUs = 60 * PA_USEC_PER_SEC;
    // ...times a patience that doubles each time a lowered level underflows again.
    static constexpr unsigned kMaxPatience = 16;

    unsigned TargetMs() const { return kLevelsMs[m_nLevel]; }
    // The server asks for more each time a third of the target has played: often enough to
    // keep the queue near full, and no more often than every 2 ms.
    static unsigned RequestMsFor(unsigned nTargetMs) { return std::max(2u, nTargetMs / 3); }
    unsigned RequestMs() const { return RequestMsFor(TargetMs()); }
    size_t Level() const { return m_nLevel; }

    // The stream (re)starts: the clean run is timed from `tNow`.
    void Restart(pa_usec_t tNow) { m_tSince = tNow; }

    // An underflow that was ours, at `tNow`. True when the target rose.
    bool OnUnderflow(pa_usec_t tNow)
    {
        if (m_bLowered && !m_bProbing)
            m_nPatience = std::min(2 * m_nPatience, kMaxPatience);
        m_bProbing = false;
        m_bLowered = false;
        m_tSince = tNow;
        if (m_nLevel + 1 == kLevels)
            return false;
        ++m_nLevel;
        return true;
    }

    // Asked now and then while the stream plays. True when the target fell.
    bool OnClean(pa_usec_t tNow)
    {
        if (m_nLevel == 0 || tNow - m_tSince < (m_bProbing ? kProbeRunUs : kCleanRunUs * m_nPatience))
            return false;
        --m_nLevel;
        m_bLowered = true;
        m_tSince = tNow;
        return true;
    }

private:
    size_t m_nLevel = kStartLevel;
    bool m_bProbing = true;    // no underflow yet
    pa_usec_t m_tSince = 0;    // of the last change or underflow
    unsigned m_nPatience = 1;
    bool m_bLowered = false;   // the level now was reached by lowering
};

} // namespace zrwave
