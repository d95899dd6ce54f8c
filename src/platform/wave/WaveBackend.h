// The one seam between the wave front (handles, header states, argument checks, callbacks) and
// the device backends, which only move samples. A backend never sees a WAVEHDR: it gets plain
// buffers in order and reports them finished in the same order. `virtual/` is the smallest
// complete backend, the one to copy for a new one.
//
// What the front (WaveApi.cpp, WaveHandle.cpp) guarantees a backend:
// - Arguments are checked once, there. Open gets an `id` that is WAVE_MAPPER or below the
//   NumDevs the front has just asked for, the one format every device runs at (8000 Hz 16-bit
//   mono PCM, its derived fields consistent), and `events` that outlive the device. Submit
//   gets a non-null buffer of non-zero length, which stays valid until it is reported done or
//   until Reset returns, or until Submit returns if it refused it.
// - Start and SetVolume come only to a device of their direction (Start to input, SetVolume to
//   output), and Start at most once per device.
// - NumDevs and Open come from the application's threads, with no lock of the layer held.
// - Start, Submit, Reset, SetVolume, RefuseClose and the destructor of one device are never called
//   concurrently with each other. They come from the application's thread that made the wave
//   call, except the Reset that follows an output device's loss, which comes from the front's
//   callback thread, never from inside the loss event itself. The destructor comes when every
//   buffer has been reported done or taken back by a Reset.
// - While it calls a backend the front holds none of the locks that IWaveDeviceEvents take, so
//   a backend may call them from any of its threads, holding its own locks or not. Events do
//   not reach the application directly: the front delivers callbacks from a thread of its own.
//
// What a backend must still check and do itself:
// - Its own state against concurrent calls: NumDevs and Open may come from several threads at
//   once, and events from its own threads while the front calls the device.
// - Whether the device is there when it is opened: it may have gone since the front counted it
//   (MMSYSERR_NODRIVER for WAVE_MAPPER, MMSYSERR_BADDEVICEID for an id, as the platform
//   answers), and every failure of its own (an MMRESULT, with `device` left empty).
// - That no OnBufferDone for an abandoned buffer comes after Reset returns, and no event at all
//   after the destructor has returned.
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
    // MMSYSERR_NOERROR, or the device's refusal (a device that went away, say), which the
    // application gets from its wave call: the buffer is then not the device's, and no event
    // comes for it.
    virtual MMRESULT Submit(char *data, DWORD length) = 0;
    // Abandon every submitted buffer; no OnBufferDone for them comes after Reset returns.
    // The front then hands them back done itself.
    virtual void Reset() = 0;
    // Output only. `volume`: low word left, high word right, 0..0xFFFF each.
    virtual MMRESULT SetVolume(DWORD volume) = 0;
    // Asked when the application closes a device that holds no buffer: anything but
    // MMSYSERR_NOERROR fails the close and leaves the device open as it was. Real backends
    // always close; the virtual one fails the closes that a test scripts.
    virtual MMRESULT RefuseClose() { return MMSYSERR_NOERROR; }
};

class IWaveBackend {
public:
    virtual ~IWaveBackend() = default;
    virtual const char *Name() const = 0;
    // Cheap: the front asks before every open, and whenever the application counts devices.
    virtual UINT NumDevs(bool input) = 0;
    // On success stores the device in `device`.
    virtual MMRESULT Open(bool input, UINT id, const WAVEFORMATEX &format, IWaveDeviceEvents *events,
                          std::unique_ptr<IWaveDevice> &device) = 0;
};

// The backends, each in its own folder; each returns a process-wide instance.
IWaveBackend *VirtualBackend();
IWaveBackend *PulseBackend();
IWaveBackend *AlsaBackend();

// Whether a sound server answers now: what the choice of a backend asks. Cheap when asked
// often: the connection is kept, and after a refusal the answer is "no" without a new attempt
// for a pause (CPulseContext::kRetryPauseMs); an attempt waits at most
// CPulseContext::kOpenWaitMs. A refusal is not reported: the choice says what it made of it,
// and a device that then waits for a server reports the outage itself.
bool PulseServerAnswers();

} // namespace zrwave
