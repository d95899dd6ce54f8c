#include "AudioCap.h"

#include "AudioPacket.h"
#include "ReleaseSingleton.h"
#include "ZRAudioRegistry.h"
#include "ZRBase/ZRCodec.h"
#include "ZRBase/ZRPrintf.h"

namespace {

// Capacity asked of CPacket::Acquire: the 480-byte payload with headroom, as hosts expect in
// nPacketSize.
constexpr uint32_t kCapturePacketBytes = 500;

// The line number that the close diagnostic has always carried; log readers match the whole
// line, so it stays fixed wherever the statement sits in this file.
constexpr int kCloseDiagnosticLine = 66;

} // namespace

IAudioCap::IAudioCap()
    : CZRThread("IAudioCap", 0, 30), m_hWaveIn(nullptr), m_bEnable(1), m_nQueued(0), m_nStaleData(0),
      m_nStaleClose(0)
{
    m_nDeviceId = 0;
    m_wCodec = CODEC_PCMA;
}

IAudioCap::~IAudioCap()
{
    // Returns after OnThread has returned, and OnThread closes the device on its way out:
    // waveInClose returns only once every callback of the device has returned, so no callback
    // is left to read this object, and the headers are cleared before the device base frees
    // them.
    ThreadStop();
}

int IAudioCap::Release() { return ReleaseSingleton(this, g_mutexAudioCap, g_pAudioCap, 0); }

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
        // A new device is opened only once every message of the devices closed by this thread
        // has been taken (see CloseDevice).
        if (!m_hWaveIn && !HasStaleMessages())
            OpenDevice();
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
    // After a stop request the buffer stays with the thread: the device is about to close.
    if (!IsRunning())
        return;
    EncodeData(pHeader);
    waveInUnprepareHeader(m_hWaveIn, pHeader, sizeof(WAVEHDR));
    QueueHeader(pHeader);
}

void IAudioCap::OnClose()
{
    ZRPrintDiagnostic(__FILE__, "IAudioCap::OnThread", kCloseDiagnosticLine);
    if (m_nStaleClose > 0) {
        // The close message of this thread's own waveInClose: no device of it remains.
        --m_nStaleClose;
        return;
    }
    if (m_hWaveIn)
        CloseDevice();
}

// Messages do not name their device, and the six headers serve every opening. Every header that
// was queued on this device (completed before the reset below or handed back by it) comes with a
// data message, and the close with a close message. waveInClose returns only after their
// callbacks have returned, but the messages those posted still wait in the queue when this
// returns. The thread counts them here and takes them before it opens another device: until then
// no device is open, so a stale data message queues nothing and a stale close message closes
// nothing. A header queued on the next device can therefore never be queued twice, and that
// device never closed by its predecessor's messages. Both counts are needed: the close message
// comes after the data messages, but a close that fails sends none, and its handle is given up
// all the same (nothing else could be done with it).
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
    const uint32_t nSamples = pHeader->dwBytesRecorded / kBytesPerSample;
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
        if (m_strStaging.AppendDAT(pHeader->lpData, kBytesPerSample * nSamples) != 0)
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
    const AudioPacketLabel label = {static_cast<uint8_t>(wCodec), static_cast<uint16_t>(m_nSampleRate),
                                    static_cast<uint8_t>(m_wChannels), kCapturePacketBytes};
    while (m_strStaging.m_nLength >= AUDIO_FRAME_BYTES) {
        CommitAudioPacket(m_signal, static_cast<CZRObject *>(this),
                          NewAudioPacket(label, m_strStaging.m_pData, AUDIO_FRAME_BYTES));
        // Without a packet these bytes are lost rather than held up behind it.
        m_strStaging.Flush(AUDIO_FRAME_BYTES);
    }
}

void CALLBACK IAudioCap::WaveInProc(HWAVEIN hWaveIn, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                    DWORD_PTR dwParam2)
{
    (void)hWaveIn;
    PostWaveMessage(*reinterpret_cast<IAudioCap *>(dwInstance), uMsg, dwParam1, dwParam2);
}
