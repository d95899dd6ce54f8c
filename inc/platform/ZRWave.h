// The wave audio interface (waveIn*/waveOut*) as the module uses it, declared for Linux from
// the documented names, values and behaviour. On Windows the system's mmsystem.h takes this
// header's place and winmm provides the functions.
//
// Guarantees the module relies on:
// - callbacks come from a thread of this layer, never from inside the wave call that caused
//   them and never while a lock of this layer is held;
// - waveInReset/waveOutReset hand back every queued buffer marked done, each with its
//   MM_WIM_DATA / MM_WOM_DONE message; waveInClose/waveOutClose send the close message;
// - closing with buffers still queued, and unpreparing a queued header, fail with
//   WAVERR_STILLPLAYING; a closed or unknown handle gives MMSYSERR_INVALHANDLE;
// - waveInClose/waveOutClose return only after every callback of that device, the close
//   message included, has returned, so its instance data may be freed then (called from a
//   callback, they return at once and the device's last callbacks follow the current one). A
//   callback must therefore not wait for a lock that a thread closing a device may hold.
#pragma once

#include "ZRWin32.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UINT MMRESULT;

typedef struct ZRWaveIn *HWAVEIN;
typedef struct ZRWaveOut *HWAVEOUT;
typedef HWAVEIN *LPHWAVEIN;
typedef HWAVEOUT *LPHWAVEOUT;

#define WAVE_MAPPER ((UINT)-1)

#define WAVE_FORMAT_PCM 1

// The format record; packed as on Windows (18 bytes).
#pragma pack(push, 1)
typedef struct tWAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
} WAVEFORMATEX, *LPWAVEFORMATEX;
#pragma pack(pop)
typedef const WAVEFORMATEX *LPCWAVEFORMATEX;

typedef struct wavehdr_tag {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    struct wavehdr_tag *lpNext;
    DWORD_PTR reserved;
} WAVEHDR, *LPWAVEHDR;

// Header states.
#define WHDR_DONE 0x00000001u
#define WHDR_PREPARED 0x00000002u
#define WHDR_BEGINLOOP 0x00000004u
#define WHDR_ENDLOOP 0x00000008u
#define WHDR_INQUEUE 0x00000010u

// Callback messages.
#define MM_WOM_OPEN 0x3BB
#define MM_WOM_CLOSE 0x3BC
#define MM_WOM_DONE 0x3BD
#define MM_WIM_OPEN 0x3BE
#define MM_WIM_CLOSE 0x3BF
#define MM_WIM_DATA 0x3C0
#define WOM_OPEN MM_WOM_OPEN
#define WOM_CLOSE MM_WOM_CLOSE
#define WOM_DONE MM_WOM_DONE
#define WIM_OPEN MM_WIM_OPEN
#define WIM_CLOSE MM_WIM_CLOSE
#define WIM_DATA MM_WIM_DATA

// Open flags.
#define CALLBACK_TYPEMASK 0x00070000u
#define CALLBACK_NULL 0x00000000u
#define CALLBACK_WINDOW 0x00010000u
#define CALLBACK_TASK 0x00020000u
#define CALLBACK_FUNCTION 0x00030000u
#define CALLBACK_THREAD CALLBACK_TASK
#define CALLBACK_EVENT 0x00050000u
#define WAVE_FORMAT_QUERY 0x0001u
#define WAVE_ALLOWSYNC 0x0002u
#define WAVE_MAPPED 0x0004u

// Results.
#define MMSYSERR_BASE 0
#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR (MMSYSERR_BASE + 1)
#define MMSYSERR_BADDEVICEID (MMSYSERR_BASE + 2)
#define MMSYSERR_NOTENABLED (MMSYSERR_BASE + 3)
#define MMSYSERR_ALLOCATED (MMSYSERR_BASE + 4)
#define MMSYSERR_INVALHANDLE (MMSYSERR_BASE + 5)
#define MMSYSERR_NODRIVER (MMSYSERR_BASE + 6)
#define MMSYSERR_NOMEM (MMSYSERR_BASE + 7)
#define MMSYSERR_NOTSUPPORTED (MMSYSERR_BASE + 8)
#define MMSYSERR_BADERRNUM (MMSYSERR_BASE + 9)
#define MMSYSERR_INVALFLAG (MMSYSERR_BASE + 10)
#define MMSYSERR_INVALPARAM (MMSYSERR_BASE + 11)
#define WAVERR_BASE 32
#define WAVERR_BADFORMAT (WAVERR_BASE + 0)
#define WAVERR_STILLPLAYING (WAVERR_BASE + 1)
#define WAVERR_UNPREPARED (WAVERR_BASE + 2)
#define WAVERR_SYNC (WAVERR_BASE + 3)

typedef void(CALLBACK *LPWAVEINPROC)(HWAVEIN hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                     DWORD_PTR dwParam2);
typedef void(CALLBACK *LPWAVEOUTPROC)(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                      DWORD_PTR dwParam2);

// The calls in pairs, input then output, then those of one direction only.
ZRPLATFORM_API UINT WINAPI waveInGetNumDevs(void);
ZRPLATFORM_API UINT WINAPI waveOutGetNumDevs(void);
ZRPLATFORM_API MMRESULT WINAPI waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx,
                                          DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
ZRPLATFORM_API MMRESULT WINAPI waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx,
                                           DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
ZRPLATFORM_API MMRESULT WINAPI waveInClose(HWAVEIN hwi);
ZRPLATFORM_API MMRESULT WINAPI waveOutClose(HWAVEOUT hwo);
ZRPLATFORM_API MMRESULT WINAPI waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
ZRPLATFORM_API MMRESULT WINAPI waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
ZRPLATFORM_API MMRESULT WINAPI waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
ZRPLATFORM_API MMRESULT WINAPI waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
ZRPLATFORM_API MMRESULT WINAPI waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
ZRPLATFORM_API MMRESULT WINAPI waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
ZRPLATFORM_API MMRESULT WINAPI waveInReset(HWAVEIN hwi);
ZRPLATFORM_API MMRESULT WINAPI waveOutReset(HWAVEOUT hwo);

ZRPLATFORM_API MMRESULT WINAPI waveInStart(HWAVEIN hwi);
ZRPLATFORM_API MMRESULT WINAPI waveInStop(HWAVEIN hwi);
ZRPLATFORM_API MMRESULT WINAPI waveOutGetVolume(HWAVEOUT hwo, DWORD *pdwVolume);
ZRPLATFORM_API MMRESULT WINAPI waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume);

#ifdef __cplusplus
}
#endif
