// What the freestanding Microsoft-ABI test hosts share: output, checks that count, waits with a
// limit, files, and the little that the compiler's code expects of a C run-time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Kernel32.h"

namespace zrhost {

void Print(const char *pszText);
void PrintNumber(long n);
// A number with two decimals, from hundredths.
void PrintHundredths(long n);

// Prints "ok   what" or "FAIL what" and counts it.
bool Check(bool bPassed, const char *pszWhat);
// Prints the closing line, "N passed, M failed", and gives the process's exit code.
unsigned int Finish();

bool SameText(const char *a, const char *b);

// Polls `done` every 10 ms until it holds or `nLimitMs` have passed; says whether it held.
template <class F>
bool WaitUntil(F done, DWORD nLimitMs)
{
    const DWORD nStart = GetTickCount();
    while (!done()) {
        if (GetTickCount() - nStart >= nLimitMs)
            return false;
        Sleep(10);
    }
    return true;
}

bool WriteWholeFile(const char *pszName, const void *pData, size_t nBytes);
// The file's size in bytes, -1 when it cannot be opened.
long FileSize(const char *pszName);

// Counts kept by handlers on the module's threads and read by the host's thread.
inline long Load(const volatile long &n) { return __atomic_load_n(&n, __ATOMIC_SEQ_CST); }
inline void Store(volatile long &n, long v) { __atomic_store_n(&n, v, __ATOMIC_SEQ_CST); }
inline long Increment(volatile long &n) { return __atomic_add_fetch(&n, 1, __ATOMIC_SEQ_CST); }

// A synthetic MPEG-1 Layer III file at 128 kbit/s without a tag: the first frame's header and
// then `nBody` bytes that the player cuts into 640-byte chunks without decoding them (byte i of
// the body is i & 0xFF). Returns the number of packets it gives, or -1 when it was not written.
int WriteMp3(const char *pszName, size_t nBody);
// 8000 Hz mono 16-bit PCM, a tone of `nMs` milliseconds. Returns whether it was written.
bool WriteWav(const char *pszName, uint32_t nMs);

} // namespace zrhost
