#include <stdlib.h>

#include <atomic>
#include <new>

#include "testkit/AllocCounter.h"

namespace {

std::atomic<uint64_t> g_nNew{0};

} // namespace

void *operator new(size_t nBytes)
{
    g_nNew.fetch_add(1, std::memory_order_relaxed);
    if (void *p = malloc(nBytes ? nBytes : 1))
        return p;
    throw std::bad_alloc();
}
// The counting operator new takes its memory from malloc, so free is the matching release; the
// compiler cannot see that pairing through the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
#pragma GCC diagnostic pop

namespace zrtest {

CProcessAllocCounter::CProcessAllocCounter() : m_nStart(g_nNew.load()) {}

uint64_t CProcessAllocCounter::InProcess() const { return g_nNew.load() - m_nStart; }

} // namespace zrtest
