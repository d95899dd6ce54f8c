#pragma once

#include <stdlib.h>

// For the singletons: storage comes zero-filled, so every field a constructor does not set
// starts at zero; when memory is short the expression `new T` yields null instead of throwing,
// and the factory hands out nothing.
#define ZR_ZEROED_STORAGE                                                                      \
    static void *operator new(size_t nSize) noexcept { return calloc(1, nSize); }            \
    static void operator delete(void *p) { free(p); }
