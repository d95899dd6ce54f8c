#include "AudioPlay.h"

#include <string.h>

#include <atomic>
#include <chrono>
#include <new>

#include "ReleaseSingleton.h"
#include "ZRAudioRegistry.h"

namespace {

// Waiting sources take their list nodes in blocks of this many: more sources than a host ever
// stacks in practice, so one block serves for the life of a preemption.
constexpr uint32_t kSourceNodesPerBlock = 16;

constexpr uint32_t kDoneMessage = MM_WOM_DONE + WAVE_MSG_OFFSET;

// Bytes of one input chunk per codec: each fills one wave buffer's block with its 480 samples.
// 0 for a codec the feeder does not play.
uint32_t ChunkBytes(uint16_t wCodec)
{
    switch (wCodec) {
    case CODEC_PCMA:
    case CODEC_PCMU:
        return kBufferSamples; // a byte a sample
    case CODEC_PCM:
        return AUDIO_BUFFER_BYTES;
    case CODEC_G726:
        return kBufferSamples / 2; // two 4-bit code words a byte at 32 kbit/s
    default:
        return 0;
    }
}

uint64_t SteadyMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Hosts set the volume from 0 to this.
constexpr uint16_t kMaxVolume = 100;

// G.726 comes at 32 kbit/s, the one rate the codec takes.
constexpr int kG726BitRate = 32000;

// 0..kMaxVolume to the device's volume: 0..0xFFFF for each channel, the left one in the low
// word. Never 0: volume 0 gives the device's lowest level, not its mute.
DWORD DeviceVolume(uint16_t wVolume)
{
    DWORD dwLevel = static_cast<DWORD>(wVolume) * 65535u / kMaxVolume;
    if (dwLevel == 0)
        dwLevel = 1;
    return dwLevel | dwLevel << 16;
}

// A header's flags are written by the platform's threads as buffers finish and by the done
// step without the device lock, while the feeder reads them under it: every access after the
// first queueing is atomic.
DWORD LoadFlags(WAVEHDR *pHeader)
{
    return std::atomic_ref<DWORD>(pHeader->dwFlags).load(std::memory_order_acquire);
}

} // namespace

IAudioPlay::IAudioPlay()
    : CZRThread("IAudioPlay", 0, 30), m_hWaveOut(nullptr), m_pCurSource(nullptr),
      m_pSourceList(new (std::nothrow) CZRListT<void *>(kSourceNodesPerBlock)), m_wVolume(50),
      m_g726State(), m_bDeviceLost(false), m_nOpenFailedMs(0)
{
}

IAudioPlay::~IAudioPlay()
{
    CZRGuard control(m_mutexControl);
    RemoveSource(nullptr);
    if (IsRunning())
        ThreadStop();
    delete m_pSourceList;
    m_pSourceList = nullptr;
}

int IAudioPlay::Release() { return ReleaseSingleton(this, g_mutexAudioPlay, g_pAudioPlay, ERR_FAIL); }

// Under the control lock, so that no other Start, Stop or Switch runs between the change of the
// sources and the thread's start or stop: the thread runs exactly while a source exists.
void IAudioPlay::ControlThread(int nSources)
{
    if (nSources > 0) {
        if (!IsRunning())
            ThreadStart();
    } else if (IsRunning()) {
        ThreadStop();
    }
}

int IAudioPlay::Start(void *pSource, uint32_t nReserved)
{
    (void)nReserved; // its meaning for the host is not ours to know
    CZRGuard control(m_mutexControl);
    if (AddSource(pSource) > 0 && !IsRunning())
        ThreadStart();
    return 0;
}

int IAudioPlay::Stop(void *pSource)
{
    CZRGuard control(m_mutexControl);
    if (RemoveSource(pSource) == 0 && IsRunning())
        ThreadStop();
    return 0;
}

int IAudioPlay::Switch(void *pSource, int32_t bAdd)
{
    CZRGuard control(m_mutexControl);
    ControlThread(bAdd ? AddSource(pSource) : RemoveSource(pSource));
    return 0;
}

int IAudioPlay::InputData(void *pSource, CPacket *pPacket)
{
    // A length beyond the payload's room would make the append read past it.
    if (!pPacket || !pPacket->FrameIsAudio() || pPacket->FrameGetLength() > pPacket->FrameGetCapacity())
        return ERR_INVALID_ARG;
    if (!IsRunning())
        return ERR_NOT_READY;

    int nResult = 0;
    {
        CZRGuard lock(m_mutexDevice);
        // Null names no source: while the last source is being stopped the thread still runs and
        // no source is current, and a null key must not pass for that current "none".
        if (!pSource || pSource != m_pCurSource)
            return ERR_NOT_READY;
        uint16_t wCodec = pPacket->FrameGetCodec();
        if (wCodec != m_wCodec) {
            m_wCodec = wCodec;
            m_strStaging.Empty(false);
            if (wCodec == CODEC_G726)
                InitializeG726(&m_g726State, kG726BitRate);
        }
        uint32_t nLength = pPacket->FrameGetLength();
        if (m_strStaging.m_nLength + static_cast<uint64_t>(nLength) > kStagingLimitBytes) {
            // Discarded whole, this packet included; testing first spares growing the buffer for
            // bytes that would be dropped at once.
            m_strStaging.Empty(false);
        } else if (m_strStaging.AppendDAT(pPacket->FrameGetData(), nLength) != 0) {
            nResult = ERR_FAIL; // no room: the packet is lost, and the caller is told
        }
    }

    FeedData();
    return nResult;
}

int IAudioPlay::SetVolume(uint16_t wVolume)
{
    CZRGuard lock(m_mutexDevice);
    uint16_t wLimited = wVolume > kMaxVolume ? kMaxVolume : wVolume;
    if (!m_hWaveOut) {
        m_wVolume = wLimited;
        return 0;
    }
    return waveOutSetVolume(m_hWaveOut, DeviceVolume(wLimited)) == MMSYSERR_NOERROR ? 0 : ERR_FAIL;
}

int IAudioPlay::OnThread()
{
    CZRMessageT message;
    // The staging buffer is kept: all it holds was accepted from the current source since that
    // became current (which emptied it; the last run emptied it too as it closed, and without
    // a source nothing is accepted in between). The host cannot know when this step runs, and
    // every packet it was told was accepted must play.
    m_nOpenFailedMs = 0;
    OpenDevice();
    // The packets that came while the device was opening play now, not a message wait later.
    FeedData();

    while (IsRunning()) {
        int nWait = GetMessageW(message, kMessageWaitMs);
        KeepDeviceOpen();
        FeedData();
        if (nWait == 0 && message.nId == kDoneMessage)
            OnDone(reinterpret_cast<WAVEHDR *>(message.param1));
    }
    CloseDevice();
    return 0;
}

// The device is opened without the device lock, which only guards the handle once there is one
// (only this thread writes it): a host's InputData meanwhile stages its packet and returns rather
// than wait for a sound server's answers. A device is only ever opened with a complete set of
// buffers. When both attempts fail the run goes on without a device, and KeepDeviceOpen tries
// again after a pause.
void IAudioPlay::OpenDevice()
{
    if (m_hWaveOut || !HasBuffers())
        return;
    HWAVEOUT hWaveOut = nullptr;
    MMRESULT nOpen = waveOutOpen(&hWaveOut, static_cast<UINT>(m_nDeviceId), m_pWaveFormat,
                                 reinterpret_cast<DWORD_PTR>(&WaveOutProc), reinterpret_cast<DWORD_PTR>(this),
                                 CALLBACK_FUNCTION);
    if (nOpen != MMSYSERR_NOERROR)
        nOpen = waveOutOpen(&hWaveOut, WAVE_MAPPER, m_pWaveFormat, reinterpret_cast<DWORD_PTR>(&WaveOutProc),
                            reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    if (nOpen != MMSYSERR_NOERROR) {
        m_nOpenFailedMs = SteadyMs();
        return;
    }
    m_nOpenFailedMs = 0;
    CZRGuard lock(m_mutexDevice);
    m_hWaveOut = hWaveOut;
    waveOutSetVolume(m_hWaveOut, DeviceVolume(m_wVolume));
}

// A device that refused a buffer is closed and another opened at once: it has gone, as a lost
// one has (the platform's own devices come back by themselves after a loss; one that refuses
// will not). The staged bytes play on the new one: the host was told they were accepted.
void IAudioPlay::KeepDeviceOpen()
{
    bool bLost;
    {
        CZRGuard lock(m_mutexDevice);
        bLost = m_bDeviceLost;
    }
    if (bLost)
        CloseDevice(true);
    if (!m_hWaveOut && (bLost || m_nOpenFailedMs == 0 || SteadyMs() - m_nOpenFailedMs >= kReopenPauseMs))
        OpenDevice();
}

// Only this thread opens and closes the device, so it reads the handle without the lock. The
// header is freed last, after unpreparing: from then on a feed may take it. A header that is not
// marked done is not this device's finished buffer (a notice of a device that this run has
// already reset, or of a queueing the header has been taken for since), and freeing it would
// queue it twice.
void IAudioPlay::OnDone(WAVEHDR *pHeader)
{
    if (!m_hWaveOut || !pHeader || !(LoadFlags(pHeader) & WHDR_DONE))
        return;
    if (waveOutUnprepareHeader(m_hWaveOut, pHeader, sizeof(WAVEHDR)) == MMSYSERR_NOERROR)
        std::atomic_ref<DWORD>(pHeader->dwFlags).store(0, std::memory_order_release);
}

void IAudioPlay::CloseDevice(bool bKeepStaged)
{
    CZRGuard lock(m_mutexDevice);
    if (!m_hWaveOut)
        return;
    waveOutReset(m_hWaveOut);
    waveOutClose(m_hWaveOut);
    m_hWaveOut = nullptr;
    m_bDeviceLost = false;
    if (!bKeepStaged)
        m_strStaging.Empty(false);
    ClearHeaders();
}

WAVEHDR *IAudioPlay::FreeHeader() const
{
    for (WAVEHDR *pHeader : m_pWaveHdr) {
        if (pHeader && LoadFlags(pHeader) == 0)
            return pHeader;
    }
    return nullptr;
}

void IAudioPlay::FeedData()
{
    CZRGuard lock(m_mutexDevice);
    if (!m_hWaveOut || m_bDeviceLost)
        return;
    const uint8_t *pRead = reinterpret_cast<const uint8_t *>(m_strStaging.m_pData);
    uint32_t nRemaining = m_strStaging.m_nLength;
    uint32_t nConsumed = 0;
    if (nRemaining == 0)
        return;
    for (;;) {
        WAVEHDR *pHeader = FreeHeader();
        if (!pHeader)
            break;
        uint16_t wCodec = m_wCodec;
        uint32_t nChunk = ChunkBytes(wCodec);
        if (nChunk == 0) {
            m_strStaging.Empty(false);
            return;
        }
        if (nRemaining < nChunk || (wCodec == CODEC_G726 && G726CodeWordBits(m_g726State) != kG726CodeWordBits32))
            break;
        int16_t *pSamples = reinterpret_cast<int16_t *>(pHeader->lpData);
        switch (wCodec) {
        case CODEC_PCMA:
            pHeader->dwBufferLength = kBytesPerSample * static_cast<DWORD>(DecodeAudioPCMA(pRead, nChunk, pSamples));
            break;
        case CODEC_PCMU:
            pHeader->dwBufferLength = kBytesPerSample * static_cast<DWORD>(DecodeAudioPCMU(pRead, nChunk, pSamples));
            break;
        case CODEC_PCM:
            memcpy(pHeader->lpData, pRead, nChunk);
            pHeader->dwBufferLength = nChunk;
            break;
        default:
            pHeader->dwBufferLength =
                kBytesPerSample * static_cast<DWORD>(DecodeG726(&m_g726State, pSamples, pRead, nChunk));
            break;
        }
        waveOutPrepareHeader(m_hWaveOut, pHeader, sizeof(WAVEHDR));
        const MMRESULT nWrite = waveOutWrite(m_hWaveOut, pHeader, sizeof(WAVEHDR));
        pRead += nChunk;
        nConsumed += nChunk;
        nRemaining -= nChunk;
        if (nWrite != MMSYSERR_NOERROR) {
            // Refused: the device has gone. The header is free again at once (no done message
            // will come for it), its chunk is lost with the device, and the playback thread
            // closes the device and opens one again on its next turn.
            waveOutUnprepareHeader(m_hWaveOut, pHeader, sizeof(WAVEHDR));
            std::atomic_ref<DWORD>(pHeader->dwFlags).store(0, std::memory_order_release);
            m_bDeviceLost = true;
            break;
        }
        if (nRemaining == 0)
            break;
    }
    if (nConsumed > 0)
        m_strStaging.Flush(nConsumed);
}

void CALLBACK IAudioPlay::WaveOutProc(HWAVEOUT hWaveOut, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                      DWORD_PTR dwParam2)
{
    (void)hWaveOut;
    PostWaveMessage(*reinterpret_cast<IAudioPlay *>(dwInstance), uMsg, dwParam1, dwParam2);
}
