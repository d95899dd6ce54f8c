// The one seam between the wave front (handles, header states, argument checks, callbacks) and
// the device backends, which only move samples. A backend never sees a WAVEHDR: it gets plain
// buffers in order and reports them finished in the same order.
//
// What the front guarantees a backend: the format is 8000 Hz 16-bit mono PCM, already checked
// by the front; buffers are non-empty and stay valid until reported done or until Reset
// returns; Start, Submit, Reset, SetVolume and the destructor of one device are never called
// concurrently with each other; Start is called at most once per device. While it calls a
// backend the front holds none of the locks that IWaveDeviceEvents take, so a backend may call
// them from any of its threads, holding its own locks or not.
#pragma once

#include <memory>

#include "platform/ZRWave.h"

namespace zrwave {

class IWaveDeviceEvents {
public:
    virtual ~IWaveDeviceEvents() = default;
    // The oldest submitted buffer that is not done yet is finished; for input, `bytes` were
    // recorded into it (at most its length).
    virtual void OnBufferDone(DWORD bytes) = 0;
    // The device went away. Input: the front sends MM_WIM_CLOSE; the device records no more.
    // Output: the front then calls Reset (from a thread of its own, never from inside this
    // event) and hands back every queued buffer done; the backend reconnects by itself and
    // plays later submissions under the same device object.
    virtual void OnDeviceLost() = 0;
};

class IWaveDevice {
public:
    // Closes the device; no event comes after the destructor has returned.
    virtual ~IWaveDevice() = default;
    // Input only: start recording into submitted buffers.
    virtual void Start() = 0;
    // Queue one buffer: recorded into (input) or played (output), in submission order.
    virtual void Submit(char *data, DWORD length) = 0;
    // Abandon every submitted buffer; no OnBufferDone for them comes after Reset returns.
    // The front then hands them back done itself.
    virtual void Reset() = 0;
    // Output only. `volume`: low word left, high word right, 0..0xFFFF each.
    virtual MMRESULT SetVolume(DWORD volume) = 0;
};

class IWaveBackend {
public:
    virtual ~IWaveBackend() = default;
    virtual const char *Name() const = 0;
    virtual UINT NumDevs(bool input) = 0;
    // `id` is WAVE_MAPPER or below NumDevs. On success stores the device in `device`.
    virtual MMRESULT Open(bool input, UINT id, const WAVEFORMATEX &format, IWaveDeviceEvents *events,
                          std::unique_ptr<IWaveDevice> &device) = 0;
};

// The backends, each in its own folder; each returns a process-wide instance.
IWaveBackend *VirtualBackend();
IWaveBackend *PulseBackend();

} // namespace zrwave
