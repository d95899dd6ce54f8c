// What the module does differently on each system: see ZRAudioSystem.h.
#include "ZRAudioSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>

#include "ZRUtf8Path.h"
#else
#include <errno.h>
#include <time.h>
#include <unistd.h>
#endif

#include <thread>

#ifdef _WIN32
FILE *OpenStreamFile(const char *pszPath)
{
    // Sharing deletion too: a conversion for another player replaces "tmp.mp3" while this one
    // streams it, by renaming the open file aside. A disk file is the regular file of Windows:
    // pipes and character devices (CON, NUL) are refused, and a directory does not open
    // without FILE_FLAG_BACKUP_SEMANTICS.
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE hFile = CreateFileA(pszPath, GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The path in the ANSI code page first, as always; as UTF-8 only when that names no file.
    if (hFile == INVALID_HANDLE_VALUE && ZRAnsiPathNotFound(GetLastError())) {
        if (const std::unique_ptr<wchar_t[]> widePath = ZRWidePathFromUtf8(pszPath))
            hFile = CreateFileW(widePath.get(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    }
    if (hFile == INVALID_HANDLE_VALUE)
        return nullptr;
    if (GetFileType(hFile) != FILE_TYPE_DISK) {
        CloseHandle(hFile);
        return nullptr;
    }
    const int nFd = _open_osfhandle(reinterpret_cast<intptr_t>(hFile), _O_RDONLY | _O_BINARY);
    if (nFd < 0) {
        CloseHandle(hFile);
        return nullptr;
    }
    FILE *pFile = _fdopen(nFd, "rb");
    if (!pFile)
        _close(nFd);
    return pFile;
}
#else
FILE *OpenStreamFile(const char *pszPath)
{
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer. O_NOCTTY: a terminal
    // device must not become the process's controlling terminal on the way to being refused.
    const int nFd = open(pszPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (nFd < 0)
        return nullptr;
    struct stat st;
    bool bRegular = fstat(nFd, &st) == 0 && S_ISREG(st.st_mode);
    // Reads of a regular file never wait for data, but a lease or mandatory lock could make a
    // non-blocking read fail with EAGAIN where a blocking one waits it out: read it blocking.
    if (bRegular) {
        const int nFlags = fcntl(nFd, F_GETFL);
        bRegular = nFlags >= 0 && fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK) == 0;
    }
    FILE *pFile = bRegular ? fdopen(nFd, "rb") : nullptr;
    if (!pFile)
        close(nFd);
    return pFile;
}
#endif

int64_t StreamFileSize(FILE *pFile)
{
#ifdef _WIN32
    if (_fseeki64(pFile, 0, SEEK_END) != 0)
        return -1;
    const int64_t nSize = _ftelli64(pFile);
#else
    if (fseeko(pFile, 0, SEEK_END) != 0)
        return -1;
    const int64_t nSize = ftello(pFile);
#endif
    if (nSize < 0 || fseek(pFile, 0, SEEK_SET) != 0)
        return -1;
    return nSize;
}

#ifdef _WIN32
// Documented for Windows 10 1803 on; older headers lack the name.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

CZRSleepTimer::CZRSleepTimer()
{
    // A system without the high-resolution kind refuses the flag; a plain timer then.
    m_hTimer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    m_bPrecise = m_hTimer != nullptr;
    if (!m_hTimer)
        m_hTimer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

CZRSleepTimer::~CZRSleepTimer()
{
    if (m_hTimer)
        CloseHandle(m_hTimer);
}

void CZRSleepTimer::SleepUntil(std::chrono::steady_clock::time_point deadline)
{
    using Hundreds = std::chrono::duration<long long, std::ratio<1, 10000000>>;
    for (;;) {
        const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return;
        // A due time is relative when negative: measured on the system's interrupt time, which
        // a change of the wall clock does not move (an absolute one would be wall-clock time).
        LARGE_INTEGER due;
        due.QuadPart = -std::chrono::ceil<Hundreds>(deadline - now).count();
        if (m_hTimer && SetWaitableTimer(m_hTimer, &due, 0, nullptr, nullptr, FALSE))
            WaitForSingleObject(m_hTimer, INFINITE);
        else
            std::this_thread::sleep_until(deadline);
    }
}
#else
// The C++ library's steady clock is CLOCK_MONOTONIC on Linux: its time points are that clock's
// readings.
CZRSleepTimer::CZRSleepTimer() : m_bPrecise(true), m_hTimer(nullptr) {}

CZRSleepTimer::~CZRSleepTimer() = default;

void CZRSleepTimer::SleepUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
    if (sinceEpoch.count() < 0)
        return;
    timespec at;
    at.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1000000000);
    at.tv_nsec = static_cast<long>(sinceEpoch.count() % 1000000000);
    // Absolute: a signal's interruption resumes toward the same deadline, and the time between
    // reading the clock and falling asleep is not added to the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}
#endif
