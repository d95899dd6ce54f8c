// The few kernel32 functions that the Microsoft-ABI test hosts call, declared from their
// documented signatures: the hosts are freestanding (no Windows SDK exists here), and link an
// import library that the build makes with llvm-dlltool from Kernel32.imports.
#pragma once

#include <stddef.h>
#include <stdint.h>

// On 32-bit x86 the called function pops its own arguments, so a declaration without this would
// unbalance the stack; x64 has a single convention and ignores it.
#define ZR_WINAPI __stdcall

typedef void *HANDLE;
typedef void *HMODULE;
// Stays 32 bits wide in 64-bit hosts too, because long is 32 bits in the Microsoft ABI.
typedef unsigned long DWORD;
typedef int BOOL;

extern "C" {
__declspec(dllimport) HMODULE ZR_WINAPI LoadLibraryA(const char *pszName);
__declspec(dllimport) void *ZR_WINAPI GetProcAddress(HMODULE hModule, const char *pszName);
__declspec(dllimport) BOOL ZR_WINAPI FreeLibrary(HMODULE hModule);
__declspec(dllimport) HMODULE ZR_WINAPI GetModuleHandleA(const char *pszName);
__declspec(dllimport) HANDLE ZR_WINAPI GetStdHandle(DWORD nWhich);
__declspec(dllimport) BOOL ZR_WINAPI WriteFile(HANDLE hFile, const void *pData, DWORD nBytes, DWORD *pWritten,
                                               void *pOverlapped);
__declspec(dllimport) HANDLE ZR_WINAPI CreateFileA(const char *pszName, DWORD nAccess, DWORD nShare, void *pSecurity,
                                                   DWORD nDisposition, DWORD nAttributes, HANDLE hTemplate);
__declspec(dllimport) BOOL ZR_WINAPI CloseHandle(HANDLE hObject);
// With a null pHigh only the low 32 bits come back; failure gives 0xFFFFFFFF, which FileSize's
// cast to long turns into -1.
__declspec(dllimport) DWORD ZR_WINAPI GetFileSize(HANDLE hFile, DWORD *pHigh);
__declspec(dllimport) void ZR_WINAPI Sleep(DWORD nMilliseconds);
// Wraps to 0 after about 49.7 days. WaitUntil subtracts unsigned values, so a wrap does no harm:
// from 0xFFFFFFF0 to 0x10 is 32 ms.
__declspec(dllimport) DWORD ZR_WINAPI GetTickCount(void);
// noreturn lets _purecall, declared to return int, end with this call.
__declspec(dllimport) __attribute__((noreturn)) void ZR_WINAPI ExitProcess(unsigned int nCode);
__declspec(dllimport) HANDLE ZR_WINAPI GetProcessHeap(void);
__declspec(dllimport) void *ZR_WINAPI HeapAlloc(HANDLE hHeap, DWORD nFlags, size_t nBytes);
__declspec(dllimport) BOOL ZR_WINAPI HeapFree(HANDLE hHeap, DWORD nFlags, void *p);
}

constexpr DWORD kStdOutputHandle = static_cast<DWORD>(-11);
constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kGenericWrite = 0x40000000u;
constexpr DWORD kFileShareRead = 1;
// Empties an existing file, so a shorter rewrite keeps no old tail.
constexpr DWORD kCreateAlways = 2;
constexpr DWORD kOpenExisting = 3;
constexpr DWORD kFileAttributeNormal = 0x80;
// CreateFileA reports failure with this value, not null. A macro, since a constexpr cannot hold a
// reinterpret_cast.
#define ZR_INVALID_HANDLE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
