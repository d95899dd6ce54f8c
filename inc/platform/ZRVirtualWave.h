// Control of the wave layer for tests and demos: which backend opens devices, and the virtual
// backend's simulated devices. The virtual devices run on a stepped clock by default: a queued
// buffer completes only when the test advances the clock (or completes it explicitly), so tests
// see exact, machine-independent callback sequences.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ZRWave.h"

#ifdef __cplusplus
extern "C" {
#endif

// Backend used by later opens: "virtual", "pulse", or NULL to go back to the environment
// variable ZRAUDIO_WAVE_BACKEND (default "pulse"). Returns 0, or -1 for an unknown name.
int ZRWaveSetBackend(const char *name);

// Blocks until every callback that the layer has queued so far has returned.
void ZRWaveWaitCallbacks(void);

typedef enum ZRVirtualDirection { ZR_VIRTUAL_INPUT = 0, ZR_VIRTUAL_OUTPUT = 1 } ZRVirtualDirection;
typedef enum ZRVirtualClock { ZR_VIRTUAL_STEPPED = 0, ZR_VIRTUAL_REALTIME = 1 } ZRVirtualClock;

// Back to the defaults: one input and one output device present, stepped clock, no scripted
// failures, no pushed input, nothing recorded as played, volume 0xFFFFFFFF. Open devices stay
// open.
void ZRVirtualWaveReset(void);

void ZRVirtualWaveSetClock(ZRVirtualClock clock);

// Absent devices are not counted by wave*GetNumDevs and fail to open: MMSYSERR_BADDEVICEID for
// an explicit id, MMSYSERR_NODRIVER for WAVE_MAPPER.
void ZRVirtualWaveSetPresent(ZRVirtualDirection dir, BOOL present);

// The next `count` opens in that direction fail with `result` (for instance MMSYSERR_ALLOCATED).
void ZRVirtualWaveFailOpens(ZRVirtualDirection dir, int count, MMRESULT result);

// Samples that input devices record next, in order; silence once they run out.
void ZRVirtualWavePushInput(const int16_t *samples, size_t count);

// Stepped clock: lets `ms` milliseconds pass on every open device. Input buffers complete full
// as their length of time passes, output buffers as their length has been played. Returns after
// the callbacks this caused have returned.
void ZRVirtualWaveAdvance(uint32_t ms);

// Completes the oldest queued input buffer now with `bytes` recorded (at most its length),
// whatever the clock. Returns 0, or -1 when no input buffer is queued. Returns after the
// callback has returned.
int ZRVirtualWaveCompleteInput(DWORD bytes);

// Buffers queued and not yet done on the open device of that direction (0 when none is open).
int ZRVirtualWaveQueued(ZRVirtualDirection dir);

// Devices of that direction open now.
int ZRVirtualWaveOpenCount(ZRVirtualDirection dir);

// Moves up to `max_bytes` of what output devices have played so far, oldest first, into `out`;
// returns the bytes moved. ZRVirtualWavePlayedBytes tells how many are waiting.
size_t ZRVirtualWaveTakePlayed(void *out, size_t max_bytes);
size_t ZRVirtualWavePlayedBytes(void);

// The last volume set on an output device (low word left, high word right).
DWORD ZRVirtualWaveGetVolume(void);

// The device of that direction goes away as a lost sound-server connection does: an input
// device sends MM_WIM_CLOSE and records no more; an output device hands back its queued buffers
// done and plays on under the same handle. Returns after the callbacks have returned.
void ZRVirtualWaveLoseDevice(ZRVirtualDirection dir);

#ifdef __cplusplus
}
#endif
