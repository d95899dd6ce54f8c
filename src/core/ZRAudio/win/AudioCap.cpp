#include "AudioCap.h"

#include <string.h>

#include "Packet.h"
#include "ZRAudioRegistry.h"
#include "ZRCodec.h"
#include "ZRPrintf.h"

namespace {

// The capture thread waits at most this long for a message, so that a failed open is retried
// and a stop request is seen within 10 ms.
constexpr uint32_t kMessageWaitMs = 10;

// The line number that the close diagnostic has always carried; log readers match the whole
// line, so it stays fixed wherever the statement sits in this file.
constexpr int kCloseDiagnosticLine = 66;

} // namespace

IAudioCap::IAudioCap()
    : CZRThread("IAudioCap", 0, 30), m_hWaveIn(nullptr), m_bEnable(1), m_nQueued(0), m_nStaleData(0),
      m_nStaleClose(0), m_bFinish(0), m_bFinished(false)
{
    m_nDeviceId = 0;
    m_wCodec = CODEC_PCMA;
}

IAudioCap::~IAudioCap()
{
    // The wave layer calls WaveInProc after the call that caused a notification has returned,
    // so the callbacks for the last buffers and the close of the device can still be on their
    // way when waveInClose returns. They read this object. So the thread closes the device
    // while it still runs, when those callbacks still post their messages, and reports once it
    // has taken the last of them (see CloseDevice): no callback is left to reach freed memory.
    if (IsRunning()) {
        m_bFinish = 1;
        std::unique_lock<std::mutex> lock(m_lockFinish);
        m_cvFinished.wait(lock, [this] { return m_bFinished; });
    }
    // Returns after OnThread has returned: the device is closed and the headers are cleared
    // before the device base frees them.
    ThreadStop();
}

int IAudioCap::Release()
{
    int nCount;
    {
        CZRGuard guard(m_mutex);
        nCount = --m_nRefCount;
    }
    if (nCount > 0)
        return nCount;
    CZRGuard guard(g_mutexAudioCap);
    if (g_pAudioCap != this)
        return 0;
    {
        // The factory may have handed the object out again between the decrement and here.
        CZRGuard countGuard(m_mutex);
        if (m_nRefCount > 0)
            return m_nRefCount;
    }
    delete this;
    g_pAudioCap = nullptr;
    return 0;
}

int IAudioCap::SetCodec(uint32_t nCodec)
{
    m_wCodec = static_cast<uint16_t>(nCodec);
    return 0;
}

int IAudioCap::SetEnable(int32_t bEnable)
{
    m_bEnable = bEnable;
    return 0;
}

int IAudioCap::OnThread()
{
    CZRMessageT message;
    // A run starts with an empty queue and no device open.
    m_nQueued = 0;
    m_nStaleData = 0;
    m_nStaleClose = 0;
    while (IsRunning()) {
        if (m_bFinish) {
            if (m_hWaveIn)
                CloseDevice();
            if (!HasStaleMessages()) {
                std::lock_guard<std::mutex> lock(m_lockFinish);
                m_bFinished = true;
                m_cvFinished.notify_all();
            }
        } else if (!m_hWaveIn && !HasStaleMessages()) {
            // A new device is opened only once every message of the devices closed by this
            // thread has been taken (see CloseDevice).
            OpenDevice();
        }
        if (GetMessageW(message, kMessageWaitMs) != 0)
            continue;
        switch (message.nId) {
        case MM_WIM_DATA + WAVE_MSG_OFFSET:
            OnData(reinterpret_cast<WAVEHDR *>(message.param1));
            break;
        case MM_WIM_CLOSE + WAVE_MSG_OFFSET:
            OnClose();
            break;
        default:
            break;
        }
    }
    if (m_hWaveIn)
        CloseDevice();
    return 0;
}

void IAudioCap::OpenDevice()
{
    // Without a complete record there is nothing to record into.
    if (!HasBuffers())
        return;
    MMRESULT result = waveInOpen(&m_hWaveIn, static_cast<UINT>(m_nDeviceId), m_pWaveFormat,
                                 reinterpret_cast<DWORD_PTR>(&IAudioCap::WaveInProc),
                                 reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR)
        result = waveInOpen(&m_hWaveIn, WAVE_MAPPER, m_pWaveFormat,
                            reinterpret_cast<DWORD_PTR>(&IAudioCap::WaveInProc),
                            reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR) {
        // Quietly retried on the next turn.
        m_hWaveIn = nullptr;
        return;
    }
    m_nQueued = 0;
    // Recording starts before the first buffer is added.
    waveInStart(m_hWaveIn);
    for (WAVEHDR *pHeader : m_pWaveHdr)
        QueueHeader(pHeader);
}

void IAudioCap::QueueHeader(WAVEHDR *pHeader)
{
    pHeader->dwBufferLength = AUDIO_BUFFER_BYTES;
    pHeader->dwBytesRecorded = 0;
    pHeader->dwFlags = 0;
    waveInPrepareHeader(m_hWaveIn, pHeader, sizeof(WAVEHDR));
    // Only a header that the device took will come back with a data message.
    if (waveInAddBuffer(m_hWaveIn, pHeader, sizeof(WAVEHDR)) == MMSYSERR_NOERROR)
        ++m_nQueued;
}

void IAudioCap::OnData(WAVEHDR *pHeader)
{
    if (m_nStaleData > 0) {
        // A buffer of a device closed by this thread; that device no longer exists.
        --m_nStaleData;
        return;
    }
    if (!pHeader || !m_hWaveIn)
        return;
    if (m_nQueued > 0)
        --m_nQueued;
    // Once the end is near the buffer stays with the thread, as after a stop.
    if (!IsRunning() || m_bFinish)
        return;
    EncodeData(pHeader);
    waveInUnprepareHeader(m_hWaveIn, pHeader, sizeof(WAVEHDR));
    QueueHeader(pHeader);
}

void IAudioCap::OnClose()
{
    if (m_bFinish) {
        // What the destructor waits for: a message that a stopped thread would never see, and
        // so neither reported nor acted on.
        if (m_nStaleClose > 0)
            --m_nStaleClose;
        return;
    }
    ZRPrintf("%s====>(Func = %s, line = %d)\n", __FILE__, "IAudioCap::OnThread", kCloseDiagnosticLine);
    if (m_nStaleClose > 0) {
        // The close message of this thread's own waveInClose: no device of it remains.
        --m_nStaleClose;
        return;
    }
    if (m_hWaveIn)
        CloseDevice();
}

// Messages do not name their device, and the six headers serve every opening. After the reset
// and close below, the layer still delivers a data message for every header that was queued on
// this device (completed before the reset or handed back by it) and one close message for the
// close itself, possibly after this returns. The thread counts them here and takes them before
// it opens another device: until then no device is open, so a stale data message queues nothing
// and a stale close message closes nothing. A header queued on the next device can therefore
// never be queued twice, and that device never closed by its predecessor's messages.
void IAudioCap::CloseDevice()
{
    waveInReset(m_hWaveIn);
    if (waveInClose(m_hWaveIn) == MMSYSERR_NOERROR)
        ++m_nStaleClose;
    m_nStaleData += m_nQueued;
    m_nQueued = 0;
    m_hWaveIn = nullptr;
    ClearHeaders();
}

void IAudioCap::EncodeData(WAVEHDR *pHeader)
{
    if (!m_bEnable)
        return;
    const uint32_t nSamples = pHeader->dwBytesRecorded / 2;
    if (nSamples == 0)
        return;
    // One reading per buffer, so that its bytes and its packets carry the same codec.
    const uint16_t wCodec = m_wCodec;
    const int16_t *pSamples = reinterpret_cast<const int16_t *>(pHeader->lpData);
    switch (wCodec) {
    case CODEC_PCMA:
    case CODEC_PCMU: {
        // No room: this buffer is lost, the staged bytes stay as they were.
        char *pRoom = m_strStaging.AllocBuffer(nSamples);
        if (!pRoom)
            return;
        uint8_t *pOut = reinterpret_cast<uint8_t *>(pRoom);
        if (wCodec == CODEC_PCMA)
            EncodeAudioPCMA(pSamples, static_cast<int>(nSamples), pOut);
        else
            EncodeAudioPCMU(pSamples, static_cast<int>(nSamples), pOut);
        m_strStaging.Add(nSamples);
        break;
    }
    case CODEC_PCM:
        // An odd last byte is not a sample and stays out.
        if (m_strStaging.AppendDAT(pHeader->lpData, 2 * nSamples) != 0)
            return;
        break;
    default:
        m_strStaging.Empty(false);
        return;
    }
    SendStaged(wCodec);
}

void IAudioCap::SendStaged(uint16_t wCodec)
{
    while (m_strStaging.m_nLength >= AUDIO_FRAME_BYTES) {
        CPacket *pPacket = CPacket::Acquire(AUDIO_PACKET_BYTES, 0);
        if (pPacket) {
            pPacket->FrameInit();
            pPacket->nPacketSize = AUDIO_PACKET_BYTES;
            pPacket->FrameSetType(FRAME_TYPE_AUDIO);
            pPacket->FrameSetCodec(static_cast<uint8_t>(wCodec));
            pPacket->FrameSetFreq(static_cast<uint16_t>(m_nSampleRate));
            pPacket->FrameSetChannum(static_cast<uint8_t>(m_wChannels));
            pPacket->FrameSetTime(nullptr);
            pPacket->FrameSetLength(AUDIO_FRAME_BYTES);
            memcpy(pPacket->FrameGetData(), m_strStaging.m_pData, AUDIO_FRAME_BYTES);
            m_signal.Commit(static_cast<CZRObject *>(this), EVENT_AUDIO_FRAME, pPacket, nullptr);
            pPacket->Release();
        }
        // Without a packet these bytes are lost rather than held up behind it.
        m_strStaging.Flush(AUDIO_FRAME_BYTES);
    }
}

void CALLBACK IAudioCap::WaveInProc(HWAVEIN hWaveIn, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                    DWORD_PTR dwParam2)
{
    (void)hWaveIn;
    // Only posts: the platform forbids wave calls here, and the buffers belong to the thread.
    IAudioCap *pThis = reinterpret_cast<IAudioCap *>(dwInstance);
    if (!pThis->IsRunning())
        return;
    pThis->PostMessageW(uMsg + WAVE_MSG_OFFSET, dwParam1, dwParam2, 0);
}
