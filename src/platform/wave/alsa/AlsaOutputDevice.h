// One output device: a playback PCM that plays the submitted buffers in order, each done once
// its last frame has been written to the device (which then holds at most its 40 ms buffer of
// it). The volume is applied here, on the samples, as they are written.
//
// The device runs dry when the producer gives nothing more; that stops it quietly (counted as
// a drain), and the next buffer starts it again. Running dry while buffers wait is an underrun
// of ours: counted, reported, recovered, and the rest plays on. When the device goes away it
// reports the loss, and looks for the device again every so often, under the same object; in
// between, buffers are let pass at the pace they would have played, so a producer neither
// stalls nor runs ahead. A buffer is never refused.
//
// When the device takes no sound for a while (suspended with the machine, or a server behind a
// plugin stopped), a live producer's sound piles up, here and in the producer's own buffers,
// which it hands in at once when buffers come back; played in full, all of it would stay as
// latency for good. So once the device takes sound again, what waited here is dropped, and
// what the producer hands in straight after while it empties its backlog, likewise, up to as
// much as the stall lasted, as the sound-server backend does. What the device holds still
// plays. A device that ran dry (an underrun) took all it had and stalled nothing: nothing is
// dropped after it.
#pragma once

#include <stdint.h>

#include <vector>

#include "AlsaDevice.h"

namespace zrwave {

class CAlsaOutputDevice final : public CAlsaDevice {
public:
    CAlsaOutputDevice(std::string name, IWaveDeviceEvents *pEvents);
    ~CAlsaOutputDevice() override;

    // 0, or alsa-lib's negative errno of the failed open. With `bWaitIfAbsent` a device that
    // does not open (one that has opened before in this process) is no failure: the device
    // starts as one that was lost, and plays once it comes back.
    int Open(bool bWaitIfAbsent);

    void Start() override {}
    MMRESULT Submit(char *data, DWORD length) override;
    void Reset() override;
    MMRESULT SetVolume(DWORD volume) override;

    // The device took nothing for this long while sound waited: it stalled. A device that
    // plays frees a period every 10 ms, so a gap this long is no normal play.
    static constexpr unsigned kStallMs = 100;
    // After a stall, the producer's backlog comes in buffers handed in straight after the ones
    // given back; one that comes this long after the last given back is the producer's own
    // pace again (a live producer hands in a buffer every 60 ms), and the catching up ends.
    static constexpr unsigned kBacklogGapMs = 30;

private:
    struct SBuffer {
        const char *pData = nullptr;
        DWORD dwLength = 0;   // as submitted
        DWORD dwFrames = 0;   // whole frames of it; a trailing part frame is not played
        DWORD dwWritten = 0;  // frames written to the device (or let pass while it is away)
    };

    void ServiceLocked(std::unique_lock<std::mutex> &lock, unsigned short nRevents) override;
    bool WantsPcmLocked() const override;
    int TimeoutMsLocked(Clock::time_point tNow) const override;
    void OnPcmLostLocked() override;

    // Writes what the device has room for, then reports the buffers written completely.
    void PumpLocked();
    // The device took nothing for `stalled` while sound waited: from `tNow` on, up to as much
    // as that of the sound that waits, and of what the producer hands in straight after, is
    // dropped.
    void OnStallLocked(Clock::duration stalled, Clock::time_point tNow);
    // Before a write, at `tNow`: after a stall, and while the producer hands in its backlog
    // after one, drops what waits, oldest first.
    void CatchUpLocked(Clock::time_point tNow);
    // Forgets every buffer, as a reset or a loss does.
    void ClearLocked();
    // Forgets what was seen of the PCM (full, blocked, stalled, suspended, run dry) and ends
    // the pacing of a lost device: a PCM opened again starts from nothing, the buffers waiting
    // for it kept.
    void ForgetDeviceStateLocked();
    bool Blocked() const { return m_tBlocked != Clock::time_point{}; }
    // A running device with less than a period of room, by snd_pcm_avail_update's `nAvail`.
    bool NoRoom(snd_pcm_sframes_t nAvail) const;
    bool DeviceFullLocked() const;
    // Copies up to `nFrames` of the queued sound into the scratch buffer, at the volume.
    snd_pcm_uframes_t FillLocked(snd_pcm_uframes_t nFrames);
    void AdvanceLocked(snd_pcm_uframes_t nFrames);
    // While the device is away: completes the buffers whose playing time has passed, and
    // looks for the device again.
    void PaceLocked(Clock::time_point tNow);
    void TryReopenLocked(std::unique_lock<std::mutex> &lock);

    // Under m_mutex.
    CZRRingT<SBuffer> m_buffers{kInitialQueue};
    std::vector<int16_t> m_vScratch; // one device buffer, allocated at open
    uint32_t m_nLevel = 0xFFFF;      // linear gain, 0xFFFF unity
    // Every frame given has been written: the device will run dry unless more comes, and a
    // stop then is the producer's, not ours.
    bool m_bDry = true;
    bool m_bLost = false;
    bool m_bFull = false;           // the device had no room when the thread last looked
    Clock::time_point m_tBlocked;   // since when sound has waited with the device taking none
    bool m_bStalled = false;        // the device was seen to take nothing for kStallMs
    bool m_bSuspendSeen = false;    // the device was suspended while sound waited
    snd_pcm_uframes_t m_nCatchUp = 0; // after a stall: frames that may still be dropped
    Clock::time_point m_tGivenBack; // when catching up last gave buffers back
    Clock::time_point m_tSubmitted; // of the newest buffer
    Clock::time_point m_tPaceDue;   // when the oldest buffer has passed, while lost
    bool m_bPacing = false;
    Clock::time_point m_tReopenDue;
};

} // namespace zrwave
