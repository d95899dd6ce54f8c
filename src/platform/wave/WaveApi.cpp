// The wave functions themselves: argument checks, then the open device behind the handle.
// Every check the backend seam promises (WaveBackend.h) is made here, once for both directions.
#include <memory>
#include <mutex>

#include "BackendSelect.h"
#include "CallbackDispatcher.h"
#include "WaveHandle.h"
#include "WaveHandleTable.h"
#include "WaveHeader.h"
#include "platform/ZRWave.h"

using zrwave::CWaveHandle;
using zrwave::CWaveHandleTable;

namespace {

// The one format every device runs at: 8000 Hz, 16-bit, mono PCM, with the derived fields
// consistent with it.
constexpr DWORD kRate = 8000;
constexpr WORD kBitsPerSample = 16;
constexpr WORD kChannels = 1;
// 1 * 16 / 8 = 2 bytes per frame, so the byte rate accepted below is 8000 * 2 = 16000.
constexpr WORD kBlockAlign = kChannels * kBitsPerSample / 8;

bool IsSupportedFormat(const WAVEFORMATEX &format)
{
    return format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels == kChannels && format.nSamplesPerSec == kRate &&
           format.wBitsPerSample == kBitsPerSample && format.nBlockAlign == kBlockAlign &&
           format.nAvgBytesPerSec == kRate * kBlockAlign;
}

UINT NumDevs(bool bInput) { return zrwave::SelectBackend()->NumDevs(bInput); }

MMRESULT Open(bool bInput, void **phWave, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
              DWORD_PTR dwInstance, DWORD fdwOpen)
{
    const bool bQuery = (fdwOpen & WAVE_FORMAT_QUERY) != 0;
    if (phWave && !bQuery)
        *phWave = nullptr;
    if (!pwfx || (!phWave && !bQuery))
        return MMSYSERR_INVALPARAM;
    const DWORD dwType = fdwOpen & CALLBACK_TYPEMASK;
    if (dwType != CALLBACK_FUNCTION && dwType != CALLBACK_NULL)
        return MMSYSERR_INVALFLAG;
    if (dwType == CALLBACK_FUNCTION && dwCallback == 0)
        return MMSYSERR_INVALPARAM;

    zrwave::IWaveBackend *pBackend = zrwave::SelectBackend();
    const UINT nDevs = pBackend->NumDevs(bInput);
    if (uDeviceID == WAVE_MAPPER ? nDevs == 0 : uDeviceID >= nDevs)
        return uDeviceID == WAVE_MAPPER ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
    if (!IsSupportedFormat(*pwfx))
        return WAVERR_BADFORMAT;
    if (bQuery)
        return MMSYSERR_NOERROR;
    // Every device posts to the dispatcher: its callbacks, and the hand-back after a loss.
    if (!zrwave::CCallbackDispatcher::Instance().Start())
        return MMSYSERR_NOMEM;

    zrwave::SWaveCallback callback;
    if (dwType == CALLBACK_FUNCTION) {
        callback.dwInstance = dwInstance;
        if (bInput)
            callback.pfnIn = reinterpret_cast<LPWAVEINPROC>(dwCallback);
        else
            callback.pfnOut = reinterpret_cast<LPWAVEOUTPROC>(dwCallback);
    }
    auto handle = std::make_shared<CWaveHandle>(bInput, CWaveHandleTable::Instance().NewHandleValue(), callback);
    std::unique_ptr<zrwave::IWaveDevice> device;
    MMRESULT result = pBackend->Open(bInput, uDeviceID, *pwfx, handle.get(), device);
    if (result == MMSYSERR_NOERROR && !device)
        result = MMSYSERR_ERROR;
    if (result != MMSYSERR_NOERROR)
        return result;
    handle->Attach(std::move(device));
    CWaveHandleTable::Instance().Add(handle);
    *phWave = handle->Handle();
    // Last, so that a callback receiving it can already use the handle.
    handle->PostOpen();
    return MMSYSERR_NOERROR;
}

// The returned shared_ptr keeps the object alive for the rest of a call even if another thread
// closes it meanwhile; the handle's own closed flag then makes the call fail.
std::shared_ptr<CWaveHandle> Find(bool bInput, const void *hWave) { return CWaveHandleTable::Instance().Find(bInput, hWave); }

MMRESULT Close(bool bInput, const void *hWave)
{
    const auto handle = Find(bInput, hWave);
    if (!handle)
        return MMSYSERR_INVALHANDLE;
    // Refused with WAVERR_STILLPLAYING while buffers are queued. The handle then stays in the
    // table, so the caller can reset it and close again.
    const MMRESULT result = handle->Close();
    if (result != MMSYSERR_NOERROR)
        return result;
    CWaveHandleTable::Instance().Remove(hWave);
    // The device's last callbacks, its close message among them, have returned before the
    // close does, so the caller may free the instance data they use as soon as it returns.
    // (On the callback thread itself they run after the current callback instead.)
    zrwave::CCallbackDispatcher::Instance().WaitDelivered();
    return MMSYSERR_NOERROR;
}

bool IsHeaderArg(const WAVEHDR *pwh, UINT cbwh) { return pwh && cbwh >= sizeof(WAVEHDR); }

MMRESULT Prepare(bool bInput, const void *hWave, LPWAVEHDR pwh, UINT cbwh)
{
    if (!Find(bInput, hWave))
        return MMSYSERR_INVALHANDLE;
    // The handle is only checked for existence: the prepared state lives in the header's flags,
    // guarded by the one lock that all handles share.
    return IsHeaderArg(pwh, cbwh) ? zrwave::PrepareHeader(pwh, zrwave::StateLock()) : MMSYSERR_INVALPARAM;
}

MMRESULT Unprepare(bool bInput, const void *hWave, LPWAVEHDR pwh, UINT cbwh)
{
    if (!Find(bInput, hWave))
        return MMSYSERR_INVALHANDLE;
    return IsHeaderArg(pwh, cbwh) ? zrwave::UnprepareHeader(pwh, zrwave::StateLock()) : MMSYSERR_INVALPARAM;
}

MMRESULT Queue(bool bInput, const void *hWave, LPWAVEHDR pwh, UINT cbwh)
{
    const auto handle = Find(bInput, hWave);
    if (!handle)
        return MMSYSERR_INVALHANDLE;
    // Only the pointer and size are checked here. Whether the header is prepared, already queued
    // or has no data is decided in the handle, under the state lock.
    return IsHeaderArg(pwh, cbwh) ? handle->Queue(pwh) : MMSYSERR_INVALPARAM;
}

template <typename F>
MMRESULT WithHandle(bool bInput, const void *hWave, F call)
{
    const auto handle = Find(bInput, hWave);
    return handle ? call(*handle) : MMSYSERR_INVALHANDLE;
}

} // namespace

extern "C" {
// The calls in pairs, input then output: each pair is one function above, given its direction.

UINT WINAPI waveInGetNumDevs(void) { return NumDevs(true); }
UINT WINAPI waveOutGetNumDevs(void) { return NumDevs(false); }

MMRESULT WINAPI waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                           DWORD_PTR dwInstance, DWORD fdwOpen)
{
    return Open(true, reinterpret_cast<void **>(phwi), uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen);
}
MMRESULT WINAPI waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                            DWORD_PTR dwInstance, DWORD fdwOpen)
{
    return Open(false, reinterpret_cast<void **>(phwo), uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen);
}

MMRESULT WINAPI waveInClose(HWAVEIN hwi) { return Close(true, hwi); }
MMRESULT WINAPI waveOutClose(HWAVEOUT hwo) { return Close(false, hwo); }

MMRESULT WINAPI waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) { return Prepare(true, hwi, pwh, cbwh); }
MMRESULT WINAPI waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) { return Prepare(false, hwo, pwh, cbwh); }

MMRESULT WINAPI waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) { return Unprepare(true, hwi, pwh, cbwh); }
MMRESULT WINAPI waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) { return Unprepare(false, hwo, pwh, cbwh); }

MMRESULT WINAPI waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) { return Queue(true, hwi, pwh, cbwh); }
MMRESULT WINAPI waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) { return Queue(false, hwo, pwh, cbwh); }

MMRESULT WINAPI waveInReset(HWAVEIN hwi)
{
    // On an input device a reset also ends recording, so buffers added afterwards wait for another
    // waveInStart.
    return WithHandle(true, hwi, [](CWaveHandle &handle) { return handle.Reset(); });
}
MMRESULT WINAPI waveOutReset(HWAVEOUT hwo)
{
    return WithHandle(false, hwo, [](CWaveHandle &handle) { return handle.Reset(); });
}

// Input only: recording starts and stops.

MMRESULT WINAPI waveInStart(HWAVEIN hwi)
{
    return WithHandle(true, hwi, [](CWaveHandle &handle) { return handle.Start(); });
}

MMRESULT WINAPI waveInStop(HWAVEIN hwi)
{
    // With three buffers queued on a recording device, the first comes back with 0 bytes and the
    // other two wait for the next start. Stopping a device that is not recording succeeds and
    // changes nothing.
    return WithHandle(true, hwi, [](CWaveHandle &handle) { return handle.Stop(); });
}

// Output only: the volume.

MMRESULT WINAPI waveOutGetVolume(HWAVEOUT hwo, DWORD *pdwVolume)
{
    return WithHandle(false, hwo, [&](CWaveHandle &handle) {
        // The pointer is checked after the handle, so a bad handle is reported first. The value is
        // the handle's own copy of the last volume the device accepted.
        return pdwVolume ? handle.GetVolume(pdwVolume) : MMSYSERR_INVALPARAM;
    });
}

MMRESULT WINAPI waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume)
{
    return WithHandle(false, hwo, [&](CWaveHandle &handle) { return handle.SetVolume(dwVolume); });
}

} // extern "C"
