/// @file
/// Control of the wave layer for tests and demos: which backend opens devices, and the virtual
/// backend's simulated devices. The virtual devices run on a stepped clock by default: a queued
/// buffer completes only when the test advances the clock (or completes it explicitly), so tests
/// see exact, machine-independent callback sequences.
///
/// For a host's own tests and demos on Linux: with the virtual backend a test of the host's
/// capture or playback code gets the same packets on any machine, without a sound card or a
/// server. It links the platform layer for these calls (`ZRAudio::ZRPlatform`, or `-lZRPlatform`
/// beside `pkg-config --libs zraudio`); the module it loads uses the same copy. Every call may
/// come from any thread. The types (`BOOL`, `DWORD`, `MMRESULT`) and codes (`MMSYSERR_...`,
/// `MM_WIM_...`, `MM_WOM_...`) are the wave API's own, of `platform/ZRWave.h` and
/// `platform/ZRWin32.h`: the module's view of the system, which a host does not call otherwise
/// (it speaks to the devices only through the module). Windows has no platform layer and no
/// virtual backend.
///
/// The environment chooses the backend too: `ZRAUDIO_WAVE_BACKEND=virtual` swaps in simulated
/// devices for a whole process, which open on any machine but record and play nothing by
/// themselves (their clock stands still unless a test moves it).
///
/// The control calls below that make devices report return after the callbacks they caused
/// have returned; called from a callback, they return without waiting.
///
/// Time on a device, however it passes: a started input device that is not lost records 16
/// bytes per millisecond (8000 Hz, 16-bit) into its oldest buffer, carrying on with a partly
/// filled one, and a buffer completes (MM_WIM_DATA, dwBytesRecorded its length) once full. An
/// output device plays 16 bytes per millisecond from its oldest buffer into the played store,
/// and a buffer completes (MM_WOM_DONE) once played whole. Time with no buffer queued is lost.
/// Input buffers reach the device only while it records: those added before waveInStart, or
/// after waveInStop or waveInReset, wait in the layer until the next waveInStart.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ZRWave.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Backend used by later opens: "virtual", "pulse", "alsa", or NULL to go back to the
/// environment variable ZRAUDIO_WAVE_BACKEND (one of the three names; anything else, or unset,
/// means the sound server when one answers, else ALSA when its playback device opens, else the
/// sound server, whose output devices then wait for it). Devices already open keep their
/// backend. Returns 0, or -1 for an unknown name.
ZRPLATFORM_API int ZRWaveSetBackend(const char *name);

/// Blocks until every callback that the layer has queued so far has returned. Called from a
/// callback, returns at once. For the tree's own tests.
ZRPLATFORM_API void ZRWaveWaitCallbacks(void);

/// For benchmarks of the sound-server backend: the underflows that its playback streams have
/// had so far (those that raised or would have raised their latency target), and the target
/// (ms) that one of them set last. Either pointer may be NULL. Not for hosts.
ZRPLATFORM_API void ZRWavePulsePlaybackStats(unsigned long *pUnderflows, unsigned *pTargetMs);
/// The same for stalls: how often a playback stream came back after the server had stopped
/// taking sound for a while (a suspended sink, a stalled server), and how much of the sound that
/// waited meanwhile was dropped (ms), so that its latency came back. Either pointer may be NULL.
/// Not for hosts.
ZRPLATFORM_API void ZRWavePulsePlaybackStalls(unsigned long *pStalls, unsigned long *pDroppedMs);

/// For tests and benchmarks of the ALSA backend: what its devices have met so far, across the
/// process (ZRWaveAlsaGetStats). Each underrun, overrun, suspend, stall and loss is also
/// written through the print sink, at most one line a second for a device. Not for hosts.
typedef struct ZRWaveAlsaStats {
    unsigned long underruns;  ///< Playback ran dry while buffers waited: the backend was late.
    unsigned long drains;     ///< Playback ran dry because the producer had given nothing more.
    unsigned long overruns;   ///< Capture overflowed before it was read: sound was lost.
    unsigned long suspends;   ///< A device was suspended (the machine slept), then resumed.
    unsigned long losses;     ///< A device went away (unplugged, or the server behind it gone).
    unsigned long reopens;    ///< A lost playback device came back under the same handle.
    unsigned long stalls;     ///< Playback's device took no sound for a while, then again.
    unsigned long dropped_ms; ///< Sound dropped after stalls (ms), so latency came back.
} ZRWaveAlsaStats;
/// Copies the ALSA backend's counts so far into `*stats`; a NULL pointer is ignored.
ZRPLATFORM_API void ZRWaveAlsaGetStats(ZRWaveAlsaStats *stats);

/// Which devices a control call concerns.
typedef enum ZRVirtualDirection {
    ZR_VIRTUAL_INPUT = 0,  ///< The input devices, which capture records from.
    ZR_VIRTUAL_OUTPUT = 1  ///< The output devices, which playback plays on.
} ZRVirtualDirection;
/// How time passes on the virtual devices (ZRVirtualWaveSetClock).
typedef enum ZRVirtualClock {
    ZR_VIRTUAL_STEPPED = 0,  ///< Only when a test lets it pass (ZRVirtualWaveAdvance): the default.
    ZR_VIRTUAL_REALTIME = 1 ///< With the wall clock too, for demos and for hosts' tests that wait.
} ZRVirtualClock;

/// Back to the defaults: one input and one output device present, stepped clock (a pacing
/// thread stopped), no scripted failures of opens or closes, no pushed input, nothing recorded
/// as played, volume 0xFFFFFFFF. Open devices stay open with their buffers and state.
ZRPLATFORM_API void ZRVirtualWaveReset(void);

/// Chooses how time passes. ZR_VIRTUAL_REALTIME starts a thread that lets time pass with the
/// wall clock, in steps of about 10 ms; ZR_VIRTUAL_STEPPED stops it and returns once it has
/// stopped. The calls below that step the clock work with either.
ZRPLATFORM_API void ZRVirtualWaveSetClock(ZRVirtualClock clock);

/// Makes the devices of that direction present or absent. Absent devices are not counted by
/// wave*GetNumDevs and fail to open: MMSYSERR_BADDEVICEID for an explicit id,
/// MMSYSERR_NODRIVER for WAVE_MAPPER. Devices already open stay open.
ZRPLATFORM_API void ZRVirtualWaveSetPresent(ZRVirtualDirection dir, BOOL present);

/// The next `count` opens in that direction that reach a present device fail with `result`
/// (for instance MMSYSERR_ALLOCATED); format queries and opens refused for their arguments use
/// none up. A call replaces what is left of an earlier one; a count of 0 or less, or the result
/// MMSYSERR_NOERROR, clears it.
ZRPLATFORM_API void ZRVirtualWaveFailOpens(ZRVirtualDirection dir, int count, MMRESULT result);

/// The next `count` closes in that direction that would succeed fail with `result` (for
/// instance MMSYSERR_ERROR, as a driver may answer for a device that went away) and leave the
/// device open as it was, with its handle; a later close may succeed. Replaced and cleared as
/// for opens.
ZRPLATFORM_API void ZRVirtualWaveFailCloses(ZRVirtualDirection dir, int count, MMRESULT result);

/// The next `count` buffers written to an open output device (waveOutWrite of a prepared
/// header that is not queued) are refused with `result` (for instance MMSYSERR_NODRIVER, as for
/// a device that went away): the call returns it and the header stays prepared, not queued. A
/// call replaces what is left of an earlier one; a count of 0 or less, or MMSYSERR_NOERROR,
/// clears it; ZRVirtualWaveReset clears it too.
ZRPLATFORM_API void ZRVirtualWaveFailWrites(int count, MMRESULT result);

/// Opens in that direction that reached a present device since the last ZRVirtualWaveReset,
/// those failed by ZRVirtualWaveFailOpens included.
ZRPLATFORM_API int ZRVirtualWaveOpenAttempts(ZRVirtualDirection dir);

/// Samples that input devices record next, in order, shared by all open input devices; silence
/// once they run out. They are used up only as they are recorded into buffers.
ZRPLATFORM_API void ZRVirtualWavePushInput(const int16_t *samples, size_t count);

/// Lets `ms` milliseconds pass on every open device, as described above.
ZRPLATFORM_API void ZRVirtualWaveAdvance(uint32_t ms);

/// Completes now the oldest buffer of the first open input device (in opening order) that holds
/// one and is not lost, with min(bytes, its length) recorded: what time already recorded into
/// it stays, the rest up to that count comes from the pushed input. Returns 0, or -1 when no
/// such buffer is queued.
ZRPLATFORM_API int ZRVirtualWaveCompleteInput(DWORD bytes);

/// Buffers that the open devices of that direction hold and have not completed, summed over
/// them (0 when none is open). Input buffers waiting for waveInStart are not counted.
ZRPLATFORM_API int ZRVirtualWaveQueued(ZRVirtualDirection dir);

/// Devices of that direction open now.
ZRPLATFORM_API int ZRVirtualWaveOpenCount(ZRVirtualDirection dir);

/// Moves up to `max_bytes` of what output devices have played so far, oldest first, into `out`;
/// returns the bytes moved. ZRVirtualWavePlayedBytes tells how many are waiting. They are the
/// bytes the buffers held, as the module wrote them: 16-bit samples at 8000 Hz, decoded, with no
/// volume applied (ZRVirtualWaveGetVolume tells the volume set).
ZRPLATFORM_API size_t ZRVirtualWaveTakePlayed(void *out, size_t max_bytes);
/// Bytes that output devices have played and ZRVirtualWaveTakePlayed has not taken yet.
ZRPLATFORM_API size_t ZRVirtualWavePlayedBytes(void);

/// The last volume set on any output device (low word left, high word right).
ZRPLATFORM_API DWORD ZRVirtualWaveGetVolume(void);

/// Every open device of that direction goes away as with a lost sound-server connection. An
/// input device sends MM_WIM_CLOSE once and records no more; it keeps its queued buffers until
/// waveInReset hands them back, and closing it sends MM_WIM_CLOSE again. An output device hands
/// back its queued buffers done, each with MM_WOM_DONE, in order, and plays later writes under
/// the same handle. With no such device open, nothing happens.
ZRPLATFORM_API void ZRVirtualWaveLoseDevice(ZRVirtualDirection dir);

#ifdef __cplusplus
}
#endif
