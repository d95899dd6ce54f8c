// The control functions of platform/ZRVirtualWave.h. Those that make devices report return
// only after the callbacks they caused have returned, so a test sees their whole effect.
#include <mutex>

#include "VirtualDevice.h"
#include "VirtualPacer.h"
#include "VirtualWave.h"
#include "platform/ZRVirtualWave.h"

using zrwave::CVirtualDevice;
using zrwave::CVirtualWave;

namespace {

bool IsInput(ZRVirtualDirection dir) { return dir == ZR_VIRTUAL_INPUT; }

template <typename F>
auto Locked(F f)
{
    // The lock is held for the whole of `f`, and the plain `auto` return hands back a copy, so no
    // result refers to guarded state after the unlock.
    CVirtualWave &wave = CVirtualWave::Instance();
    std::lock_guard<std::mutex> lock(wave.Mutex());
    return f(wave);
}

} // namespace

extern "C" {

void ZRVirtualWaveReset(void)
{
    // Stopping comes first and outside the lock: it joins the pacer's thread, which takes the
    // wave's lock on each tick, so joining with the lock held could deadlock. No tick can then
    // pass time between the stop and the reset.
    zrwave::CVirtualPacer::Instance().Stop();
    Locked([](CVirtualWave &wave) { wave.ResetLocked(); });
}

void ZRVirtualWaveSetClock(ZRVirtualClock clock)
{
    if (clock == ZR_VIRTUAL_REALTIME)
        zrwave::CVirtualPacer::Instance().Start();
    else
        zrwave::CVirtualPacer::Instance().Stop();
}

void ZRVirtualWaveSetPresent(ZRVirtualDirection dir, BOOL present)
{
    Locked([&](CVirtualWave &wave) { wave.SetPresentLocked(IsInput(dir), present != FALSE); });
}

void ZRVirtualWaveFailOpens(ZRVirtualDirection dir, int count, MMRESULT result)
{
    Locked([&](CVirtualWave &wave) { wave.FailOpensLocked(IsInput(dir), count, result); });
}

void ZRVirtualWaveFailCloses(ZRVirtualDirection dir, int count, MMRESULT result)
{
    Locked([&](CVirtualWave &wave) { wave.FailClosesLocked(IsInput(dir), count, result); });
}

void ZRVirtualWaveFailWrites(int count, MMRESULT result)
{
    Locked([&](CVirtualWave &wave) { wave.FailWritesLocked(count, result); });
}

int ZRVirtualWaveOpenAttempts(ZRVirtualDirection dir)
{
    // Opens that met a scripted failure count too; an open refused because the device is absent
    // returns before the counter.
    return Locked([&](CVirtualWave &wave) { return wave.OpenAttemptsLocked(IsInput(dir)); });
}

void ZRVirtualWavePushInput(const int16_t *samples, size_t count)
{
    if (!samples)
        return;
    Locked([&](CVirtualWave &wave) { wave.PushInputLocked(samples, count); });
}

void ZRVirtualWaveAdvance(uint32_t ms)
{
    // Widened to 64 bits before multiplying, so a large `ms` cannot wrap. 60 ms passes 960 bytes
    // of time on each open device.
    Locked([&](CVirtualWave &wave) { wave.PassLocked(uint64_t{ms} * zrwave::kVirtualBytesPerMs); });
    // Waits only after `Locked` has released the lock, which a device's Submit and Reset also
    // need.
    ZRWaveWaitCallbacks();
}

int ZRVirtualWaveCompleteInput(DWORD bytes)
{
    // Completes at most one buffer, on the longest-open input device that can take it, without
    // moving the clock or needing Start. With 320 bytes already filled and `bytes` 640, 320 more
    // are recorded and 640 reported.
    const bool bDone = Locked([&](CVirtualWave &wave) {
        for (CVirtualDevice *pDevice : wave.DevicesLocked()) {
            if (pDevice->IsInput() && pDevice->CompleteInputLocked(bytes))
                return true;
        }
        return false;
    });
    ZRWaveWaitCallbacks();
    return bDone ? 0 : -1;
}

int ZRVirtualWaveQueued(ZRVirtualDirection dir)
{
    return Locked([&](CVirtualWave &wave) {
        size_t nQueued = 0;
        for (CVirtualDevice *pDevice : wave.DevicesLocked()) {
            // A partly filled or partly played buffer still counts, since it leaves the queue only
            // when complete.
            if (pDevice->IsInput() == IsInput(dir))
                nQueued += pDevice->QueuedLocked();
        }
        return static_cast<int>(nQueued);
    });
}

int ZRVirtualWaveOpenCount(ZRVirtualDirection dir)
{
    return Locked([&](CVirtualWave &wave) {
        int nOpen = 0;
        for (CVirtualDevice *pDevice : wave.DevicesLocked())
            nOpen += pDevice->IsInput() == IsInput(dir) ? 1 : 0;
        return nOpen;
    });
}

size_t ZRVirtualWaveTakePlayed(void *out, size_t max_bytes)
{
    return Locked([&](CVirtualWave &wave) { return wave.TakePlayedLocked(out, max_bytes); });
}

size_t ZRVirtualWavePlayedBytes(void)
{
    // Counts only what has not been taken, so the figure falls after ZRVirtualWaveTakePlayed.
    return Locked([](CVirtualWave &wave) { return wave.PlayedBytesLocked(); });
}

DWORD ZRVirtualWaveGetVolume(void)
{
    return Locked([](CVirtualWave &wave) { return wave.VolumeLocked(); });
}

void ZRVirtualWaveLoseDevice(ZRVirtualDirection dir)
{
    Locked([&](CVirtualWave &wave) {
        for (CVirtualDevice *pDevice : wave.DevicesLocked()) {
            // Reaches every open device of the direction. An input device already lost reports
            // nothing more, while an output device reports the loss each time.
            if (pDevice->IsInput() == IsInput(dir))
                pDevice->LoseLocked();
        }
    });
    ZRWaveWaitCallbacks();
}

} // extern "C"
