#include "PulseInputDevice.h"

#include <string.h>

#include <algorithm>

namespace zrwave {

namespace {

constexpr unsigned kFragmentMs = 2;
// What may wait in the server while our mainloop thread stalls (see RecordAttributes).
constexpr unsigned kServerHoldMs = 500;

pa_buffer_attr RecordAttributes(const pa_sample_spec &sampleFormat)
{
    pa_buffer_attr attr;
    // The server hands over what it has recorded every 2 ms. Each fragment waits in the
    // server until it is complete, so this is the latency the server adds to capture; with
    // PA_STREAM_ADJUST_LATENCY the source runs at about the same period. Unlike playback,
    // capture has nothing to lose by a short fragment: when we are late to read, the sound
    // waits in the server (see maxlength) and arrives late, not broken, so the fragment stays
    // at this one low setting and costs only the wake-ups.
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentMs * PA_USEC_PER_MSEC, &sampleFormat));
    // Should our mainloop thread stall, up to half a second of sound waits in the server and
    // arrives late rather than not at all. More would be of no use: the capture queues six
    // buffers, 360 ms, and what finds no buffer is dropped here anyway.
    attr.maxlength = static_cast<uint32_t>(pa_usec_to_bytes(kServerHoldMs * PA_USEC_PER_MSEC, &sampleFormat));
    attr.tlength = static_cast<uint32_t>(-1); // playback only
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    return attr;
}

} // namespace

// Returns at once, server or not; once callbacks are off under the lock, no event is under way.
CPulseInputDevice::~CPulseInputDevice()
{
    CPulseContext::CLock lock(*m_pContext);
    DropStream();
}

MMRESULT CPulseInputDevice::Open(MMRESULT absent)
{
    CPulseContext::CLock lock(*m_pContext);
    const pa_usec_t tDeadline = OpenDeadline();
    pa_context *pContext = m_pContext->Connect(lock);
    if (!pContext)
        return absent;
    m_pStream = pa_stream_new(pContext, "ZRAudio capture", &m_spec, nullptr);
    if (!m_pStream)
        return MMSYSERR_ERROR;
    pa_stream_set_state_callback(m_pStream, OnStreamState, this);
    pa_stream_set_read_callback(m_pStream, OnRead, this);
    const pa_buffer_attr attr = RecordAttributes(m_spec);
    // The default source, at our rate: the server resamples from its own. The stream records
    // from the start, not corked until Start: what comes before is dropped (Read), and the first
    // buffer fills from the sound of the moment recording starts, without waiting for an uncork
    // to reach the server (a simple-API client records from its stream's start too).
    if (pa_stream_connect_record(m_pStream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
        DropStream();
        return MMSYSERR_ERROR;
    }
    if (WaitForStream(lock, tDeadline) == PA_STREAM_READY) {
        m_bOpen = true;
        return MMSYSERR_NOERROR;
    }
    // No answer in time (a hung server) is a failed open too; the capture thread tries again.
    const bool bNoSource = pa_context_errno(pContext) == PA_ERR_NOENTITY;
    DropStream();
    return bNoSource ? absent : MMSYSERR_ERROR;
}

void CPulseInputDevice::Start()
{
    CPulseContext::CLock lock(*m_pContext);
    m_bStarted = true;
}

// A lost device takes the buffer and keeps it until the front resets it, as a device that
// records no more does.
MMRESULT CPulseInputDevice::Submit(char *data, DWORD length)
{
    CPulseContext::CLock lock(*m_pContext);
    if (!m_bLost)
        m_buffers.PushBack(SBuffer{data, WholeFrames(length), 0});
    return MMSYSERR_NOERROR;
}

// Recording goes on: the device is started once and the next buffers fill from the sound of
// the moment they are submitted.
void CPulseInputDevice::Reset()
{
    CPulseContext::CLock lock(*m_pContext);
    m_buffers.Clear();
}

// The newest chunk is copied at once but given back to the stream only once the next one has
// arrived. A chunk lies in the server's shared memory; where that is POSIX shared memory, the
// stream maps it while it holds any block of it and unmaps it when it holds none. Were each
// chunk given back at once, every 2 ms fragment would cost a map and an unmap, and in a process
// of several threads each unmap makes the kernel flush the other cores' address caches. Holding
// the newest keeps the memory mapped; nothing waits for it, the server keeps its own copy. A
// peeked chunk stays the same, length included, until it is dropped, so the held one is known
// by a flag.
void CPulseInputDevice::Read()
{
    const void *pData = nullptr;
    size_t nBytes = 0;
    while (m_pStream && pa_stream_peek(m_pStream, &pData, &nBytes) == 0 && nBytes > 0) {
        if (!m_bFrontCopied) {
            if (m_bStarted)
                Record(static_cast<const char *>(pData), nBytes);
            while (!m_buffers.Empty() && m_buffers.Front().dwFilled == m_buffers.Front().dwCapacity) {
                const DWORD dwFilled = m_buffers.PopFront().dwFilled;
                m_pEvents->OnBufferDone(dwFilled);
            }
        }
        if (!m_pStream || pa_stream_readable_size(m_pStream) <= nBytes) {
            m_bFrontCopied = true;
            return;
        }
        pa_stream_drop(m_pStream);
        m_bFrontCopied = false;
    }
}

void CPulseInputDevice::Record(const char *pData, size_t nBytes)
{
    size_t nDone = 0;
    for (size_t i = 0; i < m_buffers.Size() && nDone < nBytes; ++i) {
        SBuffer &buffer = m_buffers.At(i);
        const size_t nCopy = std::min<size_t>(nBytes - nDone, buffer.dwCapacity - buffer.dwFilled);
        if (pData)
            memcpy(buffer.pData + buffer.dwFilled, pData + nDone, nCopy);
        else
            memset(buffer.pData + buffer.dwFilled, 0, nCopy);
        buffer.dwFilled += static_cast<DWORD>(nCopy);
        nDone += nCopy;
    }
}

void CPulseInputDevice::OnStreamState(pa_stream *pStream, void *pUser)
{
    auto *pSelf = static_cast<CPulseInputDevice *>(pUser);
    if (pSelf->WakeOpen())
        return;
    const pa_stream_state_t eState = pa_stream_get_state(pStream);
    if (eState != PA_STREAM_FAILED && eState != PA_STREAM_TERMINATED)
        return;
    // The server went away or dropped the stream: the buffers are the front's to hand back.
    pSelf->DropStream();
    pSelf->m_bLost = true;
    pSelf->m_buffers.Clear();
    pSelf->m_pEvents->OnDeviceLost();
}

void CPulseInputDevice::OnRead(pa_stream *, size_t, void *pUser) { static_cast<CPulseInputDevice *>(pUser)->Read(); }

} // namespace zrwave
