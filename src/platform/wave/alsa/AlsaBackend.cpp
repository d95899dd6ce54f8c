// The ALSA backend, for machines without a sound server: each device is a PCM of alsa-lib
// (loaded on the backend's first use: AlsaLib.h), named as ALSA names them ("default",
// "hw:1,0", "plughw:1,0", or one of the configuration's own). Input and output device 0, and
// the mapper, are the PCM that ZRAUDIO_ALSA_CAPTURE and ZRAUDIO_ALSA_PLAYBACK name, "default"
// when they are unset; they are read at every open, so a host (or the tool's -d) may set them
// before it opens a device.
#include <errno.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "AlsaInputDevice.h"
#include "AlsaLib.h"
#include "AlsaOutputDevice.h"
#include "BackendSelect.h"
#include "WaveBackend.h"
#include "ZRBase/ZRPrintf.h"
#include "platform/ZRVirtualWave.h"
#include "pulse/PulseRealtime.h"

namespace zrwave {

namespace {

using Clock = std::chrono::steady_clock;

std::string DeviceName(bool bInput)
{
    const char *pszName = getenv(bInput ? "ZRAUDIO_ALSA_CAPTURE" : "ZRAUDIO_ALSA_PLAYBACK");
    return pszName && *pszName ? pszName : "default";
}

// The capture thread tries to open its device every 10 ms for as long as none opens. An open
// costs a round of the configuration and, for a plugin, whatever it connects to; so after a
// failure the same device is tried again only after this pause, and every open in between
// fails at once from the remembered failure. Five attempts a second still find a device that
// has just come back within a fifth of a second.
constexpr auto kRetryPause = std::chrono::milliseconds(200);

class CAlsaBackend final : public IWaveBackend {
public:
    const char *Name() const override { return "alsa"; }

    // Cheap, as the front asks before every open: no device is opened to count it. A device
    // that failed to open a moment ago is not counted until the pause has passed.
    UINT NumDevs(bool input) override
    {
        if (!AlsaLoaded())
            return 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        const SGate &gate = m_gates[input ? 0 : 1];
        if (!input && WaitsLocked(DeviceName(input)))
            return 1;
        return gate.bRefused && gate.name == DeviceName(input) && Clock::now() - gate.tRefused < kRetryPause ? 0 : 1;
    }

    MMRESULT Open(bool input, UINT id, const WAVEFORMATEX &, IWaveDeviceEvents *events,
                  std::unique_ptr<IWaveDevice> &device) override
    {
        const std::string name = DeviceName(input);
        const MMRESULT absent = id == WAVE_MAPPER ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
        // Without alsa-lib no device answers; that was said once, when it failed to load.
        if (!AlsaLoaded())
            return absent;
        // The thread that opens a device is the one that feeds or drains it (the module's
        // capture and playback threads), as for the sound-server backend; and a plugin's own
        // threads, made by the open (the pulse PCM's mainloop), take the scheduling of the
        // thread that made them: time-shared, they would be woken late on a busy machine, and
        // the device would seem to stall.
        PromoteToRealtime();
        const CAlsaQuiet quiet;
        int nError = 0;
        if (input) {
            auto pDevice = std::make_unique<CAlsaInputDevice>(name, events);
            if ((nError = pDevice->Open()) == 0)
                device = std::move(pDevice);
        } else {
            // A playback device that has opened before and does not now is away for a while
            // (unplugged, its server restarting): the device waits for it, as one that was
            // open when it went does. One that has never opened (a wrong name, a card that is
            // not there) fails, where the sound-server backend's output waits for any server:
            // a wrong name must show, and the module's playback tries a failed open again
            // every 200 ms.
            bool bWait = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                bWait = WaitsLocked(name);
            }
            auto pDevice = std::make_unique<CAlsaOutputDevice>(name, events);
            if ((nError = pDevice->Open(bWait)) == 0)
                device = std::move(pDevice);
        }
        Note(input, name, nError);
        switch (nError) {
        case 0:
            return MMSYSERR_NOERROR;
        case -EBUSY:
            return MMSYSERR_ALLOCATED;
        case -EINVAL:
            return WAVERR_BADFORMAT;
        case -ENOMEM:
            return MMSYSERR_NOMEM;
        case -ENOENT:
        case -ENODEV:
        case -ENXIO:
            return absent;
        default:
            // A plugin whose server does not answer, among others: no device to open.
            return absent;
        }
    }

private:
    // Per direction: the latest failure to open, reported once until an open succeeds.
    struct SGate {
        std::string name;
        bool bRefused = false;
        Clock::time_point tRefused;
        bool bReported = false;
    };

    void Note(bool bInput, const std::string &name, int nError)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SGate &gate = m_gates[bInput ? 0 : 1];
        if (nError == 0) {
            gate = SGate();
            if (!bInput)
                m_answeredPlayback = name;
            return;
        }
        if (!gate.bReported || gate.name != name)
            ZRPrintf("ZRAudio: ALSA %s device \"%s\" cannot be opened (%s); opens fail until it can\n",
                     bInput ? "capture" : "playback", name.c_str(), Alsa().snd_strerror(nError));
        gate.name = name;
        gate.bRefused = true;
        gate.tRefused = Clock::now();
        gate.bReported = true;
    }

    bool WaitsLocked(const std::string &name) const { return !m_answeredPlayback.empty() && m_answeredPlayback == name; }

    std::mutex m_mutex;
    SGate m_gates[2]; // [0] input, [1] output
    std::string m_answeredPlayback; // the playback device opened last, if any has opened
};

} // namespace

bool AlsaPlaybackAnswers()
{
    if (!AlsaLoaded())
        return false;
    const CAlsaQuiet quiet;
    snd_pcm_t *pPcm = nullptr;
    const int nError = Alsa().snd_pcm_open(&pPcm, DeviceName(false).c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (nError == 0)
        Alsa().snd_pcm_close(pPcm);
    // A device that another program holds is there all the same.
    return nError == 0 || nError == -EBUSY;
}

std::string AlsaDeviceName(bool bInput) { return DeviceName(bInput); }

// Never destroyed, like the layer's other singletons: a capture or playback thread may still
// open a device while exit handlers run, and must not find the backend gone.
IWaveBackend *AlsaBackend()
{
    static CAlsaBackend *s_pBackend = new CAlsaBackend();
    return s_pBackend;
}

} // namespace zrwave

extern "C" void ZRWaveAlsaGetStats(ZRWaveAlsaStats *stats)
{
    if (stats)
        zrwave::CAlsaDevice::AllStats(stats);
}
