#include "PulseOutputDevice.h"

#include <string.h>

#include <algorithm>
#include <atomic>

#include "PulseVolume.h"

namespace zrwave {

namespace {

// The server's buffer for the stream, asked for explicitly: left to the server it is two
// seconds. With PA_STREAM_ADJUST_LATENCY `tlength` is the whole latency from our write to the
// sink's output; the server splits it between its sink and the stream's queue.
pa_buffer_attr PlaybackAttributes(const pa_sample_spec &sampleFormat, const CPulseLatency &latency)
{
    pa_buffer_attr attr;
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(latency.TargetMs() * PA_USEC_PER_MSEC, &sampleFormat));
    attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(latency.RequestMs() * PA_USEC_PER_MSEC, &sampleFormat));
    // One frame: playback starts with the first data and stops, rather than playing on into
    // silence, when the buffers run out. It starts again with the next data, so there is no
    // stall waiting for a fill level after an underrun, and nothing written is ever skipped.
    attr.prebuf = static_cast<uint32_t>(pa_frame_size(&sampleFormat));
    // We never write more than the server asks for, so the queue never grows past tlength;
    // its upper bound can stay the server's. It is never lowered either: a smaller bound
    // would drop what is queued beyond it when the target falls.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1); // recording only
    return attr;
}

std::atomic<unsigned long> g_nAllUnderflows{0};
std::atomic<unsigned long> g_nAllStalls{0};
std::atomic<unsigned long long> g_nAllDroppedUs{0};
std::atomic<unsigned> g_nLastTargetMs{CPulseLatency::kLevelsMs[CPulseLatency::kStartLevel]};

// The producer that ran dry caused the underflows of this long after it caught up: the sound
// it was late with was still draining through the queue.
pa_usec_t DryEcho(const CPulseLatency &latency) { return (latency.TargetMs() + 20) * PA_USEC_PER_MSEC; }

} // namespace

CPulseOutputDevice::CPulseOutputDevice(std::shared_ptr<CPulseContext> pContext, const pa_sample_spec &sampleFormat,
                                       IWaveDeviceEvents *pEvents)
    : CPulseDevice(std::move(pContext), sampleFormat, pEvents)
{
    pa_cvolume_init(&m_volume);
}

// Nothing here waits for the server, so this returns at once even when it has gone away. The
// mainloop lock is held while callbacks are switched off: every event is reported under it,
// so none is under way afterwards.
CPulseOutputDevice::~CPulseOutputDevice()
{
    CPulseContext::CLock lock(*m_pContext);
    m_pContext->CancelRetry(this);
    DropStream();
    if (m_pDefer)
        m_pContext->Api()->defer_free(m_pDefer);
    if (m_pPaceTimer)
        m_pContext->Api()->time_free(m_pPaceTimer);
}

MMRESULT CPulseOutputDevice::Open(MMRESULT absent)
{
    CPulseContext::CLock lock(*m_pContext);
    const pa_usec_t tDeadline = OpenDeadline();
    pa_context *pContext = m_pContext->Connect(lock);
    // A server that does not answer now is away for a while (restarting, stopped, not yet
    // started at login, or refusing a burst of clients): the device waits for it, as one that
    // was open when it went does.
    m_pDefer = m_pContext->Api()->defer_new(m_pContext->Api(), OnDefer, this);
    m_pContext->Api()->defer_enable(m_pDefer, 0);
    if (!pContext) {
        m_bOpen = true;
        m_pContext->RequestRetry(this);
        return MMSYSERR_NOERROR;
    }
    if (!MakeStream(pContext))
        return MMSYSERR_ERROR;
    switch (WaitForStream(lock, tDeadline)) {
    case PA_STREAM_READY:
        m_bPlaying = true;
        m_bOpen = true;
        return MMSYSERR_NOERROR;
    case PA_STREAM_CREATING:
        // The server has not answered yet: the stream comes up when it does (OnStreamState).
        m_bOpen = true;
        return MMSYSERR_NOERROR;
    default: {
        const bool bNoSink = pa_context_errno(pContext) == PA_ERR_NOENTITY;
        DropStream();
        return bNoSink ? absent : MMSYSERR_ERROR;
    }
    }
}

bool CPulseOutputDevice::MakeStream(pa_context *pContext)
{
    m_pStream = pa_stream_new(pContext, "ZRAudio playback", &m_spec, nullptr);
    if (!m_pStream)
        return false;
    pa_stream_set_state_callback(m_pStream, OnStreamState, this);
    pa_stream_set_write_callback(m_pStream, OnWrite, this);
    pa_stream_set_underflow_callback(m_pStream, OnUnderflow, this);
    const pa_buffer_attr attr = PlaybackAttributes(m_spec, m_latency);
    // The default sink, at our rate: the server resamples to its own. A volume set before a
    // reconnection carries over to the new stream.
    if (pa_stream_connect_playback(m_pStream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY,
                                   m_bVolumeSet ? &m_volume : nullptr, nullptr) < 0) {
        DropStream();
        return false;
    }
    m_bDry = true;
    m_tBlocked = 0;
    m_nCatchUp = 0;
    m_latency.Restart(pa_rtclock_now());
    g_nLastTargetMs.store(m_latency.TargetMs(), std::memory_order_relaxed);
    return true;
}

// The buffer is written from the mainloop thread, so that its done event never comes from
// inside this call. Never refused: while no stream plays the buffer passes at its pace.
MMRESULT CPulseOutputDevice::Submit(char *data, DWORD length)
{
    CPulseContext::CLock lock(*m_pContext);
    const SBuffer buffer{data, length, WholeFrames(length), 0};
    m_buffers.PushBack(buffer);
    m_nUnwritten += buffer.dwPlayable;
    const pa_usec_t tNow = pa_rtclock_now();
    if (m_nCatchUp > 0 && tNow - std::max(m_tGivenBack, m_tSubmitted) > kBacklogGapMs * PA_USEC_PER_MSEC)
        m_nCatchUp = 0; // the producer hands in at its own pace again
    m_tSubmitted = tNow;
    if (!m_bPlaying) {
        StartPacing();
    } else if (m_bDry) {
        m_pContext->Api()->defer_enable(m_pDefer, 1);
    } else if (m_tBlocked == 0) {
        // The server holds all it has asked for, and its next request writes this buffer: a
        // wake of the mainloop now would find nothing to write. Until then it waits.
        m_tBlocked = tNow;
    }
    return MMSYSERR_NOERROR;
}

void CPulseOutputDevice::ClearBuffers()
{
    m_buffers.Clear();
    m_nUnwritten = 0;
    m_tBlocked = 0;
    m_nCatchUp = 0;
    m_bPacing = false;
}

// Whatever the server still holds of abandoned buffers is dropped with them, so playback
// stops now rather than up to tlength later.
void CPulseOutputDevice::Reset()
{
    CPulseContext::CLock lock(*m_pContext);
    ClearBuffers();
    // The server's queue is flushed below and runs out: an underflow now is the producer's,
    // and the next buffer must be written at once.
    m_bDry = true;
    if (m_bPlaying) {
        if (pa_operation *pOperation = pa_stream_flush(m_pStream, nullptr, nullptr))
            pa_operation_unref(pOperation);
    }
}

MMRESULT CPulseOutputDevice::SetVolume(DWORD volume)
{
    CPulseContext::CLock lock(*m_pContext);
    pa_cvolume_set(&m_volume, m_spec.channels, PulseVolume(volume));
    m_bVolumeSet = true;
    if (!m_bPlaying)
        return MMSYSERR_NOERROR;
    pa_operation *pOperation = pa_context_set_sink_input_volume(
        pa_stream_get_context(m_pStream), pa_stream_get_index(m_pStream), &m_volume, nullptr, nullptr);
    if (!pOperation)
        return MMSYSERR_ERROR;
    pa_operation_unref(pOperation);
    return MMSYSERR_NOERROR;
}

// A buffer is done once its last byte has gone to the server. The server then holds at most
// tlength of it (the latency target), so the producer gets each buffer back about that long before it has
// been heard, and can refill it while the rest plays: waiting until it has been played would
// keep one more buffer in flight and make underruns likelier, for no gain in latency, and
// would need a timing query to the server every few milliseconds.
void CPulseOutputDevice::Pump()
{
    if (!m_bPlaying)
        return;
    size_t nWritable = pa_stream_writable_size(m_pStream);
    if (nWritable == static_cast<size_t>(-1))
        return;
    const pa_usec_t tNow = pa_rtclock_now();
    if (nWritable > 0)
        CatchUp(tNow);
    const size_t nFrame = pa_frame_size(&m_spec);
    const size_t nUnwrittenBefore = m_nUnwritten;
    size_t i = 0;
    while (nWritable > 0) {
        while (i < m_buffers.Size() && m_buffers.At(i).dwWritten == m_buffers.At(i).dwPlayable)
            ++i;
        if (i == m_buffers.Size())
            break;
        // Written in place into the server's shared memory, several buffers in one chunk.
        void *pChunk = nullptr;
        size_t nChunk = nWritable;
        if (pa_stream_begin_write(m_pStream, &pChunk, &nChunk) < 0 || !pChunk)
            break;
        nChunk = std::min(nChunk, nWritable);
        nChunk -= nChunk % nFrame;
        size_t nFilled = 0;
        while (nFilled < nChunk && i < m_buffers.Size()) {
            SBuffer &buffer = m_buffers.At(i);
            const size_t nCopy = std::min<size_t>(nChunk - nFilled, buffer.dwPlayable - buffer.dwWritten);
            memcpy(static_cast<char *>(pChunk) + nFilled, buffer.pData + buffer.dwWritten, nCopy);
            buffer.dwWritten += static_cast<DWORD>(nCopy);
            nFilled += nCopy;
            if (buffer.dwWritten == buffer.dwPlayable)
                ++i;
        }
        if (nFilled == 0) {
            pa_stream_cancel_write(m_pStream);
            break;
        }
        // Taken from the buffers either way: a stream that refuses the write has failed, and
        // its state callback reports the loss.
        m_nUnwritten -= nFilled;
        if (pa_stream_write(m_pStream, pChunk, nFilled, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            break;
        nWritable -= nFilled;
    }
    // Sound that is left waits from now on, or from when it began to wait if the server
    // took none of it.
    if (m_nUnwritten == 0)
        m_tBlocked = 0;
    else if (m_tBlocked == 0 || m_nUnwritten < nUnwrittenBefore)
        m_tBlocked = tNow;
    // Whether the server got all it asked for tells an underflow of ours from the producer's.
    const bool bDry = nWritable > 0;
    if (m_bDry && !bDry)
        m_tFed = tNow;
    m_bDry = bDry;
    if (!bDry && m_latency.OnClean(tNow))
        ApplyLatency();
    while (!m_buffers.Empty() && m_buffers.Front().dwWritten == m_buffers.Front().dwPlayable) {
        const DWORD dwLength = m_buffers.PopFront().dwLength;
        m_pEvents->OnBufferDone(dwLength);
    }
}

// Everything that waits is dropped, not only what the server does not ask for now: kept, the
// newest bit of each buffer handed in would play between the cuts as a stutter. What the
// server holds still plays (at most the target), then the sound of the moment.
void CPulseOutputDevice::CatchUp(pa_usec_t tNow)
{
    if (m_nUnwritten == 0)
        return;
    if (m_tBlocked != 0 && tNow - m_tBlocked >= kStallMs * PA_USEC_PER_MSEC) {
        // At most as much as piled up meanwhile may go: a producer in real time handed in
        // no more than that, and one that hands in faster loses no more than the stall lost.
        ++m_nStalls;
        g_nAllStalls.fetch_add(1, std::memory_order_relaxed);
        m_nCatchUp = pa_usec_to_bytes(tNow - m_tBlocked, &m_spec);
        m_tGivenBack = tNow;
    }
    if (m_nCatchUp == 0)
        return;
    const size_t nFrame = pa_frame_size(&m_spec);
    size_t nDrop = std::min(m_nUnwritten, m_nCatchUp);
    nDrop -= nDrop % nFrame;
    m_nUnwritten -= nDrop;
    m_nCatchUp -= nDrop;
    m_nDroppedBytes += nDrop;
    g_nAllDroppedUs.fetch_add(pa_bytes_to_usec(nDrop, &m_spec), std::memory_order_relaxed);
    for (size_t i = 0; nDrop > 0 && i < m_buffers.Size(); ++i) {
        SBuffer &buffer = m_buffers.At(i);
        const size_t nSkip = std::min<size_t>(nDrop, buffer.dwPlayable - buffer.dwWritten);
        buffer.dwWritten += static_cast<DWORD>(nSkip);
        nDrop -= nSkip;
        // Given back below, with the buffers written: the producer refills it at once.
        if (nSkip > 0 && buffer.dwWritten == buffer.dwPlayable)
            m_tGivenBack = tNow;
    }
}

// The new target applies to the queue as it is: raising it lets the server ask for more at
// once, lowering it lets the queue play down to the new level. Nothing written is dropped.
void CPulseOutputDevice::ApplyLatency()
{
    g_nLastTargetMs.store(m_latency.TargetMs(), std::memory_order_relaxed);
    if (!m_bPlaying)
        return;
    const pa_buffer_attr attr = PlaybackAttributes(m_spec, m_latency);
    if (pa_operation *pOperation = pa_stream_set_buffer_attr(m_pStream, &attr, nullptr, nullptr))
        pa_operation_unref(pOperation);
}

void CPulseOutputDevice::OnUnderflow(pa_stream *, void *pUser)
{
    auto *pSelf = static_cast<CPulseOutputDevice *>(pUser);
    const pa_usec_t tNow = pa_rtclock_now();
    if (pSelf->m_bDry || tNow - pSelf->m_tFed < DryEcho(pSelf->m_latency))
        return;
    ++pSelf->m_nUnderflows;
    g_nAllUnderflows.fetch_add(1, std::memory_order_relaxed);
    if (pSelf->m_latency.OnUnderflow(tNow))
        pSelf->ApplyLatency();
}

unsigned CPulseOutputDevice::TargetMs()
{
    CPulseContext::CLock lock(*m_pContext);
    return m_latency.TargetMs();
}

unsigned CPulseOutputDevice::Underflows()
{
    CPulseContext::CLock lock(*m_pContext);
    return m_nUnderflows;
}

unsigned CPulseOutputDevice::Stalls()
{
    CPulseContext::CLock lock(*m_pContext);
    return m_nStalls;
}

unsigned long CPulseOutputDevice::DroppedBytes()
{
    CPulseContext::CLock lock(*m_pContext);
    return m_nDroppedBytes;
}

unsigned long CPulseOutputDevice::AllUnderflows() { return g_nAllUnderflows.load(std::memory_order_relaxed); }

unsigned long CPulseOutputDevice::AllStalls() { return g_nAllStalls.load(std::memory_order_relaxed); }

unsigned long CPulseOutputDevice::AllDroppedMs()
{
    return static_cast<unsigned long>(g_nAllDroppedUs.load(std::memory_order_relaxed) / PA_USEC_PER_MSEC);
}

unsigned CPulseOutputDevice::LastTargetMs() { return g_nLastTargetMs.load(std::memory_order_relaxed); }

void CPulseOutputDevice::StartPacing()
{
    if (m_bPacing || m_buffers.Empty())
        return;
    pa_gettimeofday(&m_tvPaceDue);
    ArmPace();
}

void CPulseOutputDevice::ArmPace()
{
    pa_timeval_add(&m_tvPaceDue, pa_bytes_to_usec(m_buffers.Front().dwPlayable, &m_spec));
    if (m_pPaceTimer)
        m_pContext->Api()->time_restart(m_pPaceTimer, &m_tvPaceDue);
    else
        m_pPaceTimer = m_pContext->Api()->time_new(m_pContext->Api(), &m_tvPaceDue, OnPaceTimer, this);
    m_bPacing = true;
}

void CPulseOutputDevice::OnPaceTimer(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *pUser)
{
    auto *pSelf = static_cast<CPulseOutputDevice *>(pUser);
    if (!pSelf->m_bPacing)
        return;
    pSelf->m_bPacing = false;
    if (pSelf->m_bPlaying || pSelf->m_buffers.Empty())
        return;
    const SBuffer buffer = pSelf->m_buffers.PopFront();
    pSelf->m_nUnwritten -= buffer.dwPlayable - buffer.dwWritten;
    const DWORD dwLength = buffer.dwLength;
    if (!pSelf->m_buffers.Empty())
        pSelf->ArmPace();
    pSelf->m_pEvents->OnBufferDone(dwLength);
}

void CPulseOutputDevice::OnRetry(pa_context *pContext)
{
    if (!MakeStream(pContext))
        m_pContext->RequestRetry(this);
}

void CPulseOutputDevice::OnStreamState(pa_stream *pStream, void *pUser)
{
    auto *pSelf = static_cast<CPulseOutputDevice *>(pUser);
    if (pSelf->WakeOpen())
        return;
    switch (pa_stream_get_state(pStream)) {
    case PA_STREAM_READY:
        // Back on a server, or up at last on a slow one: what is queued now plays for real,
        // at the volume set meanwhile.
        pSelf->m_bPlaying = true;
        pSelf->m_bPacing = false;
        pSelf->m_pContext->ResetRetryPause();
        if (pSelf->m_bVolumeSet) {
            if (pa_operation *pOperation = pa_context_set_sink_input_volume(
                    pa_stream_get_context(pStream), pa_stream_get_index(pStream), &pSelf->m_volume, nullptr, nullptr))
                pa_operation_unref(pOperation);
        }
        pSelf->Pump();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        // The server went away or dropped the stream. A stream that never came up on a new
        // connection is no new loss: it is tried again after the next pause.
        const bool bWasPlaying = pSelf->m_bPlaying;
        pSelf->m_bPlaying = false;
        pSelf->DropStream();
        if (bWasPlaying) {
            pSelf->ClearBuffers();
            pSelf->m_pEvents->OnDeviceLost();
        }
        pSelf->m_pContext->RequestRetry(pSelf);
        break;
    }
    default:
        break;
    }
}

void CPulseOutputDevice::OnWrite(pa_stream *, size_t, void *pUser) { static_cast<CPulseOutputDevice *>(pUser)->Pump(); }

void CPulseOutputDevice::OnDefer(pa_mainloop_api *pApi, pa_defer_event *pEvent, void *pUser)
{
    pApi->defer_enable(pEvent, 0);
    static_cast<CPulseOutputDevice *>(pUser)->Pump();
}

} // namespace zrwave
