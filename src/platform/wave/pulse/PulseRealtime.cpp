#include "PulseRealtime.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

namespace zrwave {

namespace {

// The sound server runs its own threads at 5 by default; a client waking ahead of the server
// it feeds gains nothing.
constexpr int kPriority = 4;

#ifndef SCHED_RESET_ON_FORK
#define SCHED_RESET_ON_FORK 0x40000000
#endif

} // namespace

void PromoteToRealtime()
{
    int nPolicy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &nPolicy, &param) == 0 && (nPolicy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO)
        return;
    int nPriority = kPriority;
    rlimit limit{};
    // Without the privilege the limit is the ceiling; with it, the call succeeds whatever.
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        nPriority = std::min<int>(nPriority, static_cast<int>(limit.rlim_cur));
    param.sched_priority = nPriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
}

} // namespace zrwave
