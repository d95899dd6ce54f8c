#include "testkit/AllocCounter.h"

#include <cstddef>
#include <new>

#include <errno.h>
#include <stdlib.h>

namespace {

// Plain thread-local storage of the executable: reading it never allocates, so it is safe
// inside malloc itself.
thread_local uint64_t t_nAllocations = 0;

void Count()
{
    ++t_nAllocations;
}

} // namespace

namespace zrtest {

uint64_t AllocationsOnThisThread() { return t_nAllocations; }

} // namespace zrtest

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// The sanitizer owns malloc; it calls these hooks for every allocation and free.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));

namespace {

void OnSanitizerMalloc(const volatile void *, size_t) { Count(); }
void OnSanitizerFree(const volatile void *) {}

const int g_nHookInstalled = __sanitizer_install_malloc_and_free_hooks(OnSanitizerMalloc, OnSanitizerFree);

} // namespace

bool zrtest::AllocCounterSeesMalloc() { return g_nHookInstalled != 0; }

#elif defined(__GLIBC__)

// glibc lets an executable replace malloc; its own entry points stay reachable under these
// names, and its free releases what they return. Everything, operator new included, comes here.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);

void *malloc(size_t n) noexcept
{
    Count();
    return __libc_malloc(n);
}

void *calloc(size_t count, size_t n) noexcept
{
    Count();
    return __libc_calloc(count, n);
}

void *realloc(void *p, size_t n) noexcept
{
    Count();
    return __libc_realloc(p, n);
}

void *memalign(size_t alignment, size_t n) noexcept
{
    Count();
    return __libc_memalign(alignment, n);
}

void *aligned_alloc(size_t alignment, size_t n) noexcept
{
    Count();
    return __libc_memalign(alignment, n);
}

int posix_memalign(void **pp, size_t alignment, size_t n) noexcept
{
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    Count();
    void *p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *pp = p;
    return 0;
}
}

bool zrtest::AllocCounterSeesMalloc() { return true; }

#else

// No portable way to see malloc here: count what operator new hands out.
void *operator new(size_t n)
{
    Count();
    if (void *p = malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept
{
    Count();
    return malloc(n ? n : 1);
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept
{
    Count();
    return malloc(n ? n : 1);
}
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }

bool zrtest::AllocCounterSeesMalloc() { return false; }

#endif
