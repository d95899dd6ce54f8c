// The module's one place for what differs between systems: it picks the system's header set
// (the system's own on Windows, the platform layer's declarations elsewhere) and declares the
// few operations the two systems do differently, which ZRAudioSystem.cpp implements for each.
// Module code includes this and nothing system-specific.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <chrono>

#if defined(_WIN32)
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>
// The library entry point is the real DllMain, called by the loader.
#define ZR_DLL_ENTRY(entry)
#else
#include "platform/ZRWave.h"
#include "platform/ZRWin32.h"
// Runs the library's entry function at load and unload as the Windows loader would. Placed
// after the module's static objects in the same file, it runs after their construction and
// before their destruction.
#define ZR_DLL_ENTRY(entry)                                                                    \
    namespace {                                                                                \
    struct ZRDllEntryRunner {                                                                  \
        ZRDllEntryRunner() { entry(nullptr, DLL_PROCESS_ATTACH, nullptr); }                    \
        ~ZRDllEntryRunner() { entry(nullptr, DLL_PROCESS_DETACH, nullptr); }                   \
    } g_zrDllEntryRunner;                                                                      \
    }
#endif

// The file a player streams. A path may name anything: a FIFO whose writer never comes or
// never writes, a device that never ends, a directory. Only a regular file has an end that a
// run reaches and bytes that come without waiting, so only a regular file is streamed.
//
// Opens `pszPath` for reading as raw bytes through a buffered stream, or gives null when it
// cannot be opened or is not a regular file, as for a missing file. Never blocks: the opening
// cannot wait for a FIFO's writer, and the kind of file is checked on the open descriptor, so
// that nothing can swap the path for another file between the check and the reading.
FILE *OpenStreamFile(const char *pszPath);

// The size of the open file in bytes, measured by seeking to its end and back to its start;
// -1 when that fails.
int64_t StreamFileSize(FILE *pFile);

// A sleep to a deadline of the monotonic clock, as precise as the system offers.
//
// Linux sleeps to the deadline itself (clock_nanosleep with TIMER_ABSTIME on CLOCK_MONOTONIC):
// one wake, within tens of microseconds of it on an idle machine. Windows waits on a
// high-resolution waitable timer where the system has one (Windows 10 1803 on); elsewhere on a
// plain one, which ends on a tick of the system timer: 1 ms apart while a thread's run holds
// the fine period, 15.625 ms at the default. Precise() tells the two kinds apart.
class CZRSleepTimer {
public:
    CZRSleepTimer();
    ~CZRSleepTimer();
    CZRSleepTimer(const CZRSleepTimer &) = delete;
    CZRSleepTimer &operator=(const CZRSleepTimer &) = delete;

    // Whether a sleep ends at its deadline (late only by the scheduler's delay), not on a tick
    // of the system timer after it.
    bool Precise() const { return m_bPrecise; }
    // Returns once the monotonic clock has reached `deadline`, at once if it has.
    void SleepUntil(std::chrono::steady_clock::time_point deadline);

private:
    bool m_bPrecise;
    // Windows: the waitable timer, or null where none could be made (sleeps then go through the
    // C++ library's); unused elsewhere.
    void *m_hTimer;
};
