#include "VirtualDevice.h"

#include <algorithm>

namespace zrwave {

CVirtualDevice::CVirtualDevice(CVirtualWave &wave, bool bInput, IWaveDeviceEvents *pEvents)
    : m_wave(wave), m_bInput(bInput), m_pEvents(pEvents)
{
    m_wave.AddDeviceLocked(this);
}

// Events are only ever reported under the wave's lock, so none is under way once this has it.
CVirtualDevice::~CVirtualDevice()
{
    std::lock_guard<std::mutex> lock(m_wave.Mutex());
    m_wave.RemoveDeviceLocked(this);
}

void CVirtualDevice::Start()
{
    std::lock_guard<std::mutex> lock(m_wave.Mutex());
    m_bStarted = true;
}

MMRESULT CVirtualDevice::Submit(char *data, DWORD length)
{
    std::lock_guard<std::mutex> lock(m_wave.Mutex());
    const MMRESULT refusal = m_bInput ? MMSYSERR_NOERROR : m_wave.TakeWriteFailureLocked();
    if (refusal == MMSYSERR_NOERROR)
        m_buffers.PushBack(SBuffer{data, length, 0});
    return refusal;
}

void CVirtualDevice::Reset()
{
    std::lock_guard<std::mutex> lock(m_wave.Mutex());
    m_buffers.Clear();
}

MMRESULT CVirtualDevice::SetVolume(DWORD volume)
{
    std::lock_guard<std::mutex> lock(m_wave.Mutex());
    m_wave.SetVolumeLocked(volume);
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualDevice::RefuseClose()
{
    std::lock_guard<std::mutex> lock(m_wave.Mutex());
    return m_wave.TakeCloseFailureLocked(m_bInput);
}

// Time with no buffer to record into or play from is simply lost, as on a real device that
// runs dry: it neither uses up pushed input nor counts towards the next buffer.
void CVirtualDevice::PassLocked(uint64_t nBytes)
{
    if (m_bInput && (!m_bStarted || m_bLost))
        return;
    while (nBytes > 0 && !m_buffers.Empty()) {
        SBuffer &buffer = m_buffers.Front();
        const DWORD dwStep = static_cast<DWORD>(std::min<uint64_t>(nBytes, buffer.dwLength - buffer.dwDone));
        if (m_bInput)
            m_wave.RecordLocked(buffer.pData + buffer.dwDone, dwStep);
        else
            m_wave.PlayLocked(buffer.pData + buffer.dwDone, dwStep);
        buffer.dwDone += dwStep;
        nBytes -= dwStep;
        if (buffer.dwDone == buffer.dwLength) {
            const SBuffer done = m_buffers.PopFront();
            m_pEvents->OnBufferDone(done.dwLength);
        }
    }
}

bool CVirtualDevice::CompleteInputLocked(DWORD dwBytes)
{
    if (!m_bInput || m_bLost || m_buffers.Empty())
        return false;
    const SBuffer buffer = m_buffers.PopFront();
    const DWORD dwRecorded = std::min(dwBytes, buffer.dwLength);
    if (buffer.dwDone < dwRecorded)
        m_wave.RecordLocked(buffer.pData + buffer.dwDone, dwRecorded - buffer.dwDone);
    m_pEvents->OnBufferDone(dwRecorded);
    return true;
}

// A lost output device drops what it held and plays on when given more, as a reconnected
// stream does; a lost input device stops recording for good and keeps its buffers until the
// front resets it.
void CVirtualDevice::LoseLocked()
{
    if (m_bInput) {
        if (m_bLost)
            return;
        m_bLost = true;
    } else {
        m_buffers.Clear();
    }
    m_pEvents->OnDeviceLost();
}

} // namespace zrwave
