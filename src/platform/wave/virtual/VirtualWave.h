// The simulated sound hardware behind the virtual backend: which devices are present, the
// failures scripted for the next opens and closes, the samples the input devices record, the bytes the
// output devices have played, the last volume set, and the devices open now. Time passes only
// when it is told to (PassLocked): by a test stepping the clock, or by the pacer in real time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mutex>
#include <vector>

#include "platform/ZRWave.h"

namespace zrwave {

class CVirtualDevice;

// Bytes of the one format per millisecond: 8000 samples a second of 2 bytes each.
constexpr uint64_t kVirtualBytesPerMs = 16;

// Failures a test scripted: the next `nCount` calls answer `result`.
struct SScriptedFailures {
    int nCount = 0;
    MMRESULT result = MMSYSERR_NOERROR;

    // A count of 0 or less, or MMSYSERR_NOERROR, clears the script.
    void Set(int nNewCount, MMRESULT newResult);
    // The failure for this call, used up by it, or MMSYSERR_NOERROR.
    MMRESULT Take();
};

class CVirtualWave {
public:
    static CVirtualWave &Instance();

    // Guards all of this and every open virtual device. Devices report to the front with it
    // held, which the backend seam allows; it is never held while waiting for callbacks.
    std::mutex &Mutex() { return m_mutex; }

    // Everything below is called with Mutex() held.
    void ResetLocked();
    UINT NumDevsLocked(bool bInput) const;
    void SetPresentLocked(bool bInput, bool bPresent);
    void FailOpensLocked(bool bInput, int nCount, MMRESULT result) { m_failOpens[bInput ? 0 : 1].Set(nCount, result); }
    void FailClosesLocked(bool bInput, int nCount, MMRESULT result) { m_failCloses[bInput ? 0 : 1].Set(nCount, result); }
    void FailWritesLocked(int nCount, MMRESULT result) { m_failWrites.Set(nCount, result); }
    // The scripted failure for this open (which is counted), close or output buffer, used up
    // by it, or MMSYSERR_NOERROR.
    MMRESULT TakeOpenFailureLocked(bool bInput);
    MMRESULT TakeCloseFailureLocked(bool bInput) { return m_failCloses[bInput ? 0 : 1].Take(); }
    MMRESULT TakeWriteFailureLocked() { return m_failWrites.Take(); }
    int OpenAttemptsLocked(bool bInput) const { return m_nOpenAttempts[bInput ? 0 : 1]; }

    void AddDeviceLocked(CVirtualDevice *pDevice);
    void RemoveDeviceLocked(CVirtualDevice *pDevice);
    const std::vector<CVirtualDevice *> &DevicesLocked() const { return m_vDevices; }

    // Lets the time of `nBytes` bytes of the format pass on every open device, oldest first.
    void PassLocked(uint64_t nBytes);

    void PushInputLocked(const int16_t *pSamples, size_t nCount);
    // Writes the next `nBytes` of pushed input into `pDst`, and silence once it runs out.
    void RecordLocked(char *pDst, size_t nBytes);
    void PlayLocked(const char *pSrc, size_t nBytes);
    size_t TakePlayedLocked(void *pOut, size_t nMaxBytes);
    size_t PlayedBytesLocked() const { return m_vPlayed.size(); }
    void SetVolumeLocked(DWORD dwVolume) { m_dwVolume = dwVolume; }
    DWORD VolumeLocked() const { return m_dwVolume; }

private:
    CVirtualWave() { ResetLocked(); }

    std::mutex m_mutex;
    bool m_bPresent[2];           // [0] input, [1] output, as everywhere here
    SScriptedFailures m_failOpens[2];
    SScriptedFailures m_failCloses[2];
    SScriptedFailures m_failWrites; // output only
    int m_nOpenAttempts[2];
    std::vector<char> m_vInput;   // pushed samples as little-endian bytes
    size_t m_nInputRead;          // bytes of m_vInput already recorded
    std::vector<char> m_vPlayed;  // played bytes not yet taken, oldest first
    DWORD m_dwVolume;
    std::vector<CVirtualDevice *> m_vDevices; // in the order they were opened
};

} // namespace zrwave
