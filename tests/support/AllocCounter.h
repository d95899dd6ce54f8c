// Counts heap allocations, for tests and benchmarks that show a path allocates nothing.
//
// Add tests/support/AllocCounter.cpp to the executable's sources (not to a library): it replaces
// the process's allocation entry points. What it sees depends on the build:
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

} // namespace zrtest
