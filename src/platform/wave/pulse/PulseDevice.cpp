/*
 * Waits for a stream's answer against one deadline covering the whole open, and clears the pointer
 * on a drop so a second drop does nothing.
 */
#include "PulseDevice.h"

namespace zrwave {

CPulseDevice::CPulseDevice(std::shared_ptr<CPulseContext> pContext, const pa_sample_spec &sampleFormat,
                           IWaveDeviceEvents *pEvents)
    : m_pContext(std::move(pContext)), m_spec(sampleFormat), m_pEvents(pEvents)
{
}

pa_usec_t CPulseDevice::OpenDeadline() { return pa_rtclock_now() + CPulseContext::kOpenWaitMs * PA_USEC_PER_MSEC; }

pa_stream_state_t CPulseDevice::WaitForStream(CPulseContext::CLock &lock, pa_usec_t tDeadline)
{
    const pa_usec_t tNow = pa_rtclock_now();
    // A passed deadline gives 0, since the unsigned difference would wrap; 150500 us left gives
    // 150 ms.
    const unsigned nLeftMs = tNow < tDeadline ? static_cast<unsigned>((tDeadline - tNow) / PA_USEC_PER_MSEC) : 0;
    m_pContext->Wait(
        lock, [this] { return pa_stream_get_state(m_pStream) != PA_STREAM_CREATING; }, nLeftMs);
    return pa_stream_get_state(m_pStream);
}

DWORD CPulseDevice::WholeFrames(DWORD length) const
{
    const DWORD dwFrame = static_cast<DWORD>(pa_frame_size(&m_spec));
    // With 4-byte frames, 4098 becomes 4096 and 3 becomes 0.
    return length - length % dwFrame;
}

void CPulseDevice::DropStream()
{
    if (!m_pStream)
        return;
    CPulseContext::DiscardStream(m_pStream);
    m_pStream = nullptr;
}

bool CPulseDevice::WakeOpen()
{
    // Until m_bOpen is set, a thread in WaitForStream is woken to recheck the stream state.
    if (m_bOpen)
        return false;
    m_pContext->Signal();
    return true;
}

} // namespace zrwave
