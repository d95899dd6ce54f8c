/*
 * Keeps the state that the simulated devices share and moves sample bytes through it. Pushed
 * samples become bytes in one input queue, which passing time drains into the input devices'
 * buffers; output devices append what they play to a second queue, which the control functions
 * empty. PassLocked hands time to the devices, and they call back into RecordLocked and
 * PlayLocked. The caller holds the mutex throughout, as nothing here locks it.
 */
#include "VirtualWave.h"

#include <string.h>

#include <algorithm>

#include "VirtualDevice.h"

namespace zrwave {

CVirtualWave &CVirtualWave::Instance()
{
    static CVirtualWave *s_pInstance = new CVirtualWave();
    return *s_pInstance;
}

void CVirtualWave::ResetLocked()
{
    // The constructor relies on this for the first values of the arrays and the read position.
    // Open devices stay registered and keep their buffers.
    for (int i = 0; i < 2; ++i) {
        m_bPresent[i] = true;
        m_failOpens[i] = {};
        m_failCloses[i] = {};
        m_nOpenAttempts[i] = 0;
    }
    m_failWrites = {};
    m_vInput.clear();
    m_nInputRead = 0;
    m_vPlayed.clear();
    m_dwVolume = 0xFFFFFFFFu;
}

UINT CVirtualWave::NumDevsLocked(bool bInput) const { return m_bPresent[bInput ? 0 : 1] ? 1 : 0; }

void CVirtualWave::SetPresentLocked(bool bInput, bool bPresent) { m_bPresent[bInput ? 0 : 1] = bPresent; }

void SScriptedFailures::Set(int nNewCount, MMRESULT newResult)
{
    nCount = newResult == MMSYSERR_NOERROR ? 0 : std::max(nNewCount, 0);
    result = newResult;
}

MMRESULT SScriptedFailures::Take()
{
    // After Set(2, error), two calls get the error and the third succeeds.
    if (nCount == 0)
        return MMSYSERR_NOERROR;
    --nCount;
    return result;
}

MMRESULT CVirtualWave::TakeOpenFailureLocked(bool bInput)
{
    const int i = bInput ? 0 : 1;
    ++m_nOpenAttempts[i];
    return m_failOpens[i].Take();
}

void CVirtualWave::AddDeviceLocked(CVirtualDevice *pDevice) { m_vDevices.push_back(pDevice); }

void CVirtualWave::RemoveDeviceLocked(CVirtualDevice *pDevice)
{
    m_vDevices.erase(std::remove(m_vDevices.begin(), m_vDevices.end(), pDevice), m_vDevices.end());
}

void CVirtualWave::PassLocked(uint64_t nBytes)
{
    // Each device gets the full time, but all input devices draw on the same queue, so the
    // earliest opened records first.
    for (CVirtualDevice *pDevice : m_vDevices)
        pDevice->PassLocked(nBytes);
}

void CVirtualWave::PushInputLocked(const int16_t *pSamples, size_t nCount)
{
    for (size_t i = 0; i < nCount; ++i) {
        // Unsigned, so the shift brings in no sign bits: -2 is 0xFFFE and is stored as FE, FF.
        const uint16_t wSample = static_cast<uint16_t>(pSamples[i]);
        m_vInput.push_back(static_cast<char>(wSample & 0xFF));
        m_vInput.push_back(static_cast<char>(wSample >> 8));
    }
}

void CVirtualWave::RecordLocked(char *pDst, size_t nBytes)
{
    // With 100 bytes left and 160 wanted, 100 are copied and 60 zeroed.
    const size_t nPushed = std::min(nBytes, m_vInput.size() - m_nInputRead);
    if (nPushed > 0)
        memcpy(pDst, m_vInput.data() + m_nInputRead, nPushed);
    memset(pDst + nPushed, 0, nBytes - nPushed);
    m_nInputRead += nPushed;
    // Storage is dropped once everything is read, which spares moving the remainder on each call.
    if (m_nInputRead == m_vInput.size()) {
        m_vInput.clear();
        m_nInputRead = 0;
    }
}

void CVirtualWave::PlayLocked(const char *pSrc, size_t nBytes) { m_vPlayed.insert(m_vPlayed.end(), pSrc, pSrc + nBytes); }

size_t CVirtualWave::TakePlayedLocked(void *pOut, size_t nMaxBytes)
{
    const size_t nBytes = pOut ? std::min(nMaxBytes, m_vPlayed.size()) : 0;
    if (nBytes == 0)
        return 0;
    memcpy(pOut, m_vPlayed.data(), nBytes);
    m_vPlayed.erase(m_vPlayed.begin(), m_vPlayed.begin() + static_cast<ptrdiff_t>(nBytes));
    return nBytes;
}

} // namespace zrwave
