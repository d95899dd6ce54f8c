// Real-time scheduling for the threads that move sound: the backend's mainloop thread, and the
// threads that open devices (the module's capture and playback threads). A time-shared
// thread on a busy machine can be woken many milliseconds late, which a stream a few
// milliseconds deep cannot absorb; a real-time one is woken at once.
#pragma once

namespace zrwave {

// Asks for SCHED_FIFO at a priority below the sound server's own threads, within what
// RLIMIT_RTPRIO grants (or any, to a thread with the privilege). Where the system refuses,
// the thread carries on as it was, without a word: the streams' adaptive latency covers it.
// A child process forked from the thread starts time-shared again.
void PromoteToRealtime();

} // namespace zrwave
