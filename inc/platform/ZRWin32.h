// The Windows base types, library-entry reasons and socket start-up that the module uses,
// declared for Linux from their documented sizes and values. On Windows the system headers
// take this header's place.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uintptr_t UINT_PTR;
typedef uintptr_t DWORD_PTR;
typedef intptr_t LONG_PTR;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef void *LPVOID;
typedef void *HANDLE;
typedef struct ZRModule *HINSTANCE;
typedef HINSTANCE HMODULE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI
#define CALLBACK

// What the platform library exports: the functions of these headers and nothing else (its
// internals are hidden).
#define ZRPLATFORM_API __attribute__((visibility("default")))
#define INFINITE 0xFFFFFFFFu

#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | ((WORD)((BYTE)(high))) << 8))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
#define HIWORD(l) ((WORD)(((DWORD_PTR)(l) >> 16) & 0xffff))

// Reasons passed to a library's entry function.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Windows Sockets start-up. There is nothing to start on Linux: the calls succeed and keep a
// count of start-ups not yet cleaned up, which tests read to check that the two balance.
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char *lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

#define WSAEFAULT 10014
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define SOCKET_ERROR (-1)

ZRPLATFORM_API int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
ZRPLATFORM_API int WINAPI WSACleanup(void);

// Test hook: start-ups minus clean-ups so far in this process.
ZRPLATFORM_API int ZRPlatformSocketStartups(void);

#ifdef __cplusplus
}
#endif
