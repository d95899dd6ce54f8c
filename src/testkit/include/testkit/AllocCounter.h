// Counts heap allocations, for tests and benchmarks that show a path allocates nothing. Each
// counter's source replaces the process's allocation entry points, so it goes into the
// executable's sources, not into a library.
//
// The calling thread's counts (AllocationsOnThisThread, CAllocCounter) come from
// tests/support/AllocCounter.cpp. What they see depends on the build:
// - under AddressSanitizer or ThreadSanitizer: every allocation of the sanitizer's allocator
//   (malloc, calloc, realloc, aligned allocation, operator new), through its allocation hook;
// - on glibc: malloc, calloc, realloc, aligned_alloc, memalign and posix_memalign, which
//   operator new uses too;
// - elsewhere (Windows): the executable's own operator new only; a DLL's allocations go through
//   its own and stay unseen.
#pragma once

#include <stdint.h>

namespace zrtest {

// Allocations made so far by the calling thread.
uint64_t AllocationsOnThisThread();

// True when malloc and its kin are counted, not only operator new.
bool AllocCounterSeesMalloc();

// Counts from its construction on: `CAllocCounter count; work(); EXPECT_EQ(count.OnThisThread(), 0u);`
class CAllocCounter {
public:
    CAllocCounter() : m_nThread(AllocationsOnThisThread()) {}
    uint64_t OnThisThread() const { return AllocationsOnThisThread() - m_nThread; }

private:
    uint64_t m_nThread;
};

// Counts operator new in every thread of the process, from its construction on: for paths
// whose work is shared between threads (a device's and its callbacks' threads beside the
// caller's) in a process where a C library of its own (libpulse) mallocs as it pleases.
// `CProcessAllocCounter count; work(); EXPECT_EQ(count.InProcess(), 0u);`
// From tests/support/ProcessAllocCounter.cpp, which replaces operator new and delete; on
// Windows, where AllocCounter.cpp replaces them too, an executable takes one of the two.
class CProcessAllocCounter {
public:
    CProcessAllocCounter();
    uint64_t InProcess() const;

private:
    uint64_t m_nStart;
};

} // namespace zrtest
