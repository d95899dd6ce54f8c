// The virtual backend: simulated devices in this process (see VirtualWave.h), driven by the
// control functions of platform/ZRVirtualWave.h. As the smallest complete backend it is also
// the pattern for a new one: count devices, open one per call, and let the device report each
// buffer done, in order, and its loss.
#include <memory>
#include <mutex>

#include "VirtualDevice.h"
#include "VirtualWave.h"
#include "WaveBackend.h"

namespace zrwave {

namespace {

class CVirtualBackend final : public IWaveBackend {
public:
    const char *Name() const override { return "virtual"; }

    UINT NumDevs(bool input) override
    {
        CVirtualWave &wave = CVirtualWave::Instance();
        std::lock_guard<std::mutex> lock(wave.Mutex());
        return wave.NumDevsLocked(input);
    }

    MMRESULT Open(bool input, UINT id, const WAVEFORMATEX &, IWaveDeviceEvents *events,
                  std::unique_ptr<IWaveDevice> &device) override
    {
        CVirtualWave &wave = CVirtualWave::Instance();
        std::lock_guard<std::mutex> lock(wave.Mutex());
        // The device may have been made absent since the front counted it.
        if (wave.NumDevsLocked(input) == 0)
            return id == WAVE_MAPPER ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
        const MMRESULT failure = wave.TakeOpenFailureLocked(input);
        if (failure != MMSYSERR_NOERROR)
            return failure;
        device = std::make_unique<CVirtualDevice>(wave, input, events);
        return MMSYSERR_NOERROR;
    }
};

} // namespace

// Never destroyed, like the layer's other singletons: a thread may still open a device while
// exit handlers run, and must not find the backend gone.
IWaveBackend *VirtualBackend()
{
    static CVirtualBackend *s_pBackend = new CVirtualBackend();
    return s_pBackend;
}

} // namespace zrwave
