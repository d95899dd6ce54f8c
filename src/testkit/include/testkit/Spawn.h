// Programs run from the benchmarks and tests with an argument vector (posix_spawnp), never through a
// shell: a path with a space or a quote in it stays one argument, and nothing in a file name
// can become a command.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zrtest {

struct SpawnOptions {
    // The child's standard output, when not -1 (the parent's stays open in the parent).
    int nStdout = -1;
    // Real-time (SCHED_FIFO) at this priority where the system grants it, time-shared where not;
    // 0: as this process.
    int nRealtimePriority = 0;
    // Variables (NAME=VALUE) the child has besides this process's environment, over any of
    // the same name.
    std::vector<std::string> environment = {};
};

// Starts args[0], looked up on PATH, with `args` and this process's environment (and the
// options' variables); -1 when it could not be started.
pid_t Spawn(const std::vector<std::string> &args, const SpawnOptions &options = {});

// Waits for `pid`; its exit status, or -1 when it did not exit normally or was not started.
int WaitExit(pid_t pid);

// Waits for `pid` at most `limit`: its exit status, 128 + the signal's number when a signal
// ended it, or -1 when it hung (it is killed then), so that a test of a child that may hang
// neither hangs itself nor leaves the child behind.
int WaitForChild(pid_t pid, std::chrono::seconds limit);

// Runs `args` to its end: true when it exited with 0.
bool Run(const std::vector<std::string> &args);

} // namespace zrtest
