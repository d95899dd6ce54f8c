#include "HostSupport.h"

// What the compiler's code calls in a C run-time that these hosts do not have: block copies
// and fills, the allocator behind new and delete (the hosts' own handler classes have deleting
// destructors), the handler of a pure virtual call, and the flag of floating-point use.
extern "C" {
void *memset(void *p, int c, size_t n)
{
    volatile unsigned char *q = static_cast<unsigned char *>(p);
    while (n--)
        *q++ = static_cast<unsigned char>(c);
    return p;
}
void *memcpy(void *pTo, const void *pFrom, size_t n)
{
    volatile unsigned char *q = static_cast<unsigned char *>(pTo);
    const unsigned char *r = static_cast<const unsigned char *>(pFrom);
    while (n--)
        *q++ = *r++;
    return pTo;
}
int _purecall()
{
    zrhost::Print("FAIL a pure virtual function was called\n");
    ExitProcess(3);
}
int _fltused = 0;
}

void *operator new(size_t n) { return HeapAlloc(GetProcessHeap(), 0, n ? n : 1); }
void operator delete(void *p) noexcept
{
    if (p)
        HeapFree(GetProcessHeap(), 0, p);
}
void operator delete(void *p, size_t) noexcept { operator delete(p); }

namespace zrhost {
namespace {

int g_nPassed = 0;
int g_nFailed = 0;

size_t Length(const char *p)
{
    size_t n = 0;
    while (p[n])
        ++n;
    return n;
}

} // namespace

void Print(const char *pszText)
{
    DWORD nWritten = 0;
    WriteFile(GetStdHandle(kStdOutputHandle), pszText, static_cast<DWORD>(Length(pszText)), &nWritten, nullptr);
}

void PrintNumber(long n)
{
    char text[24];
    char *p = text + sizeof text;
    *--p = '\0';
    const bool bNegative = n < 0;
    // 32-bit numbers only: a 32-bit host has no C run-time helper for 64-bit division.
    uint32_t u = bNegative ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    do {
        *--p = static_cast<char>('0' + u % 10u);
        u /= 10u;
    } while (u != 0);
    if (bNegative)
        *--p = '-';
    Print(p);
}

void PrintHundredths(long n)
{
    PrintNumber(n / 100);
    Print(".");
    const long nFraction = n % 100;
    if (nFraction < 10)
        Print("0");
    PrintNumber(nFraction);
}

bool Check(bool bPassed, const char *pszWhat)
{
    Print(bPassed ? "ok   " : "FAIL ");
    Print(pszWhat);
    Print("\n");
    ++(bPassed ? g_nPassed : g_nFailed);
    return bPassed;
}

unsigned int Finish()
{
    PrintNumber(g_nPassed);
    Print(" passed, ");
    PrintNumber(g_nFailed);
    Print(" failed\n");
    return g_nFailed == 0 && g_nPassed > 0 ? 0 : 1;
}

bool SameText(const char *a, const char *b)
{
    if (!a || !b)
        return false;
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

bool WriteWholeFile(const char *pszName, const void *pData, size_t nBytes)
{
    HANDLE h = CreateFileA(pszName, kGenericWrite, 0, nullptr, kCreateAlways, kFileAttributeNormal, nullptr);
    if (h == ZR_INVALID_HANDLE)
        return false;
    DWORD nWritten = 0;
    const BOOL bOk = WriteFile(h, pData, static_cast<DWORD>(nBytes), &nWritten, nullptr);
    CloseHandle(h);
    return bOk && nWritten == nBytes;
}

long FileSize(const char *pszName)
{
    HANDLE h = CreateFileA(pszName, kGenericRead, kFileShareRead, nullptr, kOpenExisting, kFileAttributeNormal, nullptr);
    if (h == ZR_INVALID_HANDLE)
        return -1;
    const DWORD nSize = GetFileSize(h, nullptr);
    CloseHandle(h);
    return static_cast<long>(nSize);
}

int WriteMp3(const char *pszName, size_t nBody)
{
    uint8_t *pFile = static_cast<uint8_t *>(operator new(4 + nBody));
    pFile[0] = 0xFF; // sync, MPEG-1, Layer III, no CRC
    pFile[1] = 0xFB;
    pFile[2] = 0x90; // 128 kbit/s, 44.1 kHz
    pFile[3] = 0x64;
    for (size_t i = 0; i < nBody; ++i)
        pFile[4 + i] = static_cast<uint8_t>(i & 0xFF);
    const bool bWritten = WriteWholeFile(pszName, pFile, 4 + nBody);
    operator delete(pFile);
    return bWritten ? static_cast<int>(nBody / 640) : -1;
}

bool WriteWav(const char *pszName, uint32_t nMs)
{
    const uint32_t nSamples = 8 * nMs;
    const uint32_t nData = 2 * nSamples;
    uint8_t *pFile = static_cast<uint8_t *>(operator new(44 + nData));
    auto put = [](uint8_t *p, uint32_t v, int nBytes) {
        for (int i = 0; i < nBytes; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    memcpy(pFile, "RIFF", 4);
    put(pFile + 4, 36 + nData, 4);
    memcpy(pFile + 8, "WAVEfmt ", 8);
    put(pFile + 16, 16, 4);    // the format chunk's size
    put(pFile + 20, 1, 2);     // PCM
    put(pFile + 22, 1, 2);     // one channel
    put(pFile + 24, 8000, 4);  // frames a second
    put(pFile + 28, 16000, 4); // bytes a second
    put(pFile + 32, 2, 2);     // bytes a frame
    put(pFile + 34, 16, 2);    // bits a sample
    memcpy(pFile + 36, "data", 4);
    put(pFile + 40, nData, 4);
    // A 500 Hz triangle, a quarter of full scale: 16 samples a period.
    for (uint32_t i = 0; i < nSamples; ++i) {
        const int32_t nPhase = static_cast<int32_t>(i % 16);
        const int32_t nValue = (nPhase < 8 ? nPhase : 16 - nPhase) * 2048 - 8192;
        pFile[44 + 2 * i] = static_cast<uint8_t>(nValue & 0xFF);
        pFile[45 + 2 * i] = static_cast<uint8_t>((nValue >> 8) & 0xFF);
    }
    const bool bWritten = WriteWholeFile(pszName, pFile, 44 + nData);
    operator delete(pFile);
    return bWritten;
}

} // namespace zrhost
