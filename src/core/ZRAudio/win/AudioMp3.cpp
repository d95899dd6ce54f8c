#include "AudioMp3.h"

#include <string.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "MpegHeader.h"
#include "ZRCodec.h"

namespace {

// Where a WAV file is converted to; relative, so it lies in the process's current directory.
const char *const TMP_MP3_PATH = "tmp.mp3";
// LAME algorithm quality of the conversion: fast, with good quality.
const int CONVERT_QUALITY = 7;
// One packet carries 40 ms of audio: at B kbit/s that is B * 1000 / 8 * 0.040 = 5 * B bytes.
const uint32_t CHUNK_BYTES_PER_KBPS = 5;
const std::chrono::milliseconds CHUNK_DURATION(40);
// Packets are acquired with room beyond the chunk, as hosts expect in nPacketSize.
const uint32_t PACKET_HEADROOM = 20;

// At least `duration` on the monotonic clock: sleeps may end early on some platforms, and a
// wall-clock change must not stretch or shorten the pacing.
void SleepAtLeast(std::chrono::steady_clock::duration duration)
{
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_until(until);
}

} // namespace

AudioMp3::AudioMp3()
    : CZRThread(nullptr, 0, 30), m_strFilePath(""), m_strReadBuffer(0, 5), m_bPlaying(0), m_bStartPending(false)
{
}

AudioMp3::~AudioMp3()
{
    // The read buffer and the path are freed right after this body, so a run must have returned
    // by then. On the player's own thread ThreadStop returns at once (see the class comment).
    {
        std::lock_guard<std::mutex> lock(m_pathLock);
        m_bStartPending = false;
        m_bPlaying = 0;
    }
    ThreadStop();
}

int AudioMp3::Start(CZRString strPath)
{
    if (IsRunning())
        Stop();

    const char *pszPath = strPath.GetText();
    const uint32_t nLength = strPath.GetLength();
    if (nLength >= 4 && CZRString::Compare(pszPath + nLength - 4, pszPath + nLength, ".wav")) {
        // "tmp.mp3" may still hold an earlier conversion; after a failed one the run gets no
        // file at all, so that it never streams that older audio as this file's.
        const bool bConverted = ConvertWav2Mp3(pszPath, TMP_MP3_PATH, CONVERT_QUALITY) == 0;
        Arm(CZRString(bConverted ? TMP_MP3_PATH : ""));
    } else {
        Arm(strPath);
    }
    ThreadStart();
    return 0;
}

void AudioMp3::Arm(const CZRString &strPath)
{
    std::lock_guard<std::mutex> lock(m_pathLock);
    m_strFilePath = strPath;
    m_bStartPending = true;
}

int AudioMp3::Stop()
{
    if (IsRunning()) {
        std::lock_guard<std::mutex> lock(m_pathLock);
        m_strFilePath = "";
        m_bStartPending = false;
        m_bPlaying = 0;
    }
    return 0;
}

int AudioMp3::OnThread()
{
    CZRString strPath("");
    {
        // Taking the start and raising the flag under the lock that Stop takes: a Stop either
        // comes before and leaves nothing to take, or after and clears the flag again.
        std::lock_guard<std::mutex> lock(m_pathLock);
        if (!m_bStartPending)
            return 0;
        m_bStartPending = false;
        m_bPlaying = 1;
        strPath = m_strFilePath;
    }
    Stream(strPath.GetText());
    m_bPlaying = 0;
    return 0;
}

void AudioMp3::Stream(const char *pszPath)
{
    std::ifstream file(pszPath, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return;

    uint8_t tagHeader[ID3V2_HEADER_BYTES] = {};
    if (!file.read(reinterpret_cast<char *>(tagHeader), sizeof tagHeader))
        return;
    file.seekg(0, std::ios::end);
    const int64_t nFileSize = static_cast<int64_t>(file.tellg());
    const int64_t nFrameOffset = MpegFrameOffset(tagHeader);
    file.seekg(nFrameOffset, std::ios::beg);

    // A header cut short by the end of the file keeps zero bytes and is rejected, or leaves
    // too few bytes for a chunk.
    uint8_t frameHeader[MPEG_HEADER_BYTES] = {};
    file.read(reinterpret_cast<char *>(frameHeader), sizeof frameHeader);
    const int32_t nKbps = MpegHeaderBitrate(frameHeader);
    if (nKbps <= 0)
        return;

    const uint32_t nChunk = static_cast<uint32_t>(nKbps) * CHUNK_BYTES_PER_KBPS;
    // The header's four bytes are not sent: the first chunk begins right after them.
    int64_t nUnread = nFileSize - nFrameOffset - MPEG_HEADER_BYTES;
    if (!m_bPlaying)
        return;
    while (nUnread >= nChunk) {
        nUnread -= nChunk;
        if (!SendChunk(file, nChunk))
            return;
        SleepAtLeast(CHUNK_DURATION);
        if (!m_bPlaying)
            return;
    }
}

// Reads one chunk and commits it. False when the chunk could not be read whole: the file
// shrank under the player or a read failed, so the end has come early; the bytes that were
// read are not sent, as the last bytes of a file, fewer than one chunk, are not.
bool AudioMp3::SendChunk(std::ifstream &file, uint32_t nChunk)
{
    char *pRoom = m_strReadBuffer.AllocBuffer(nChunk);
    if (!pRoom)
        return false;
    file.read(pRoom, nChunk);
    if (file.gcount() != static_cast<std::streamsize>(nChunk))
        return false;
    m_strReadBuffer.Add(nChunk);

    // Without a packet the chunk is dropped; its bytes count as sent and pacing goes on.
    if (CPacket *pPacket = CPacket::Acquire(nChunk + PACKET_HEADROOM, 0)) {
        pPacket->FrameInit();
        pPacket->FrameSetType(FRAME_TYPE_AUDIO);
        pPacket->FrameSetCodec(CODEC_MP3);
        // Stated as one channel whatever the file's channel mode: hosts expect it so.
        pPacket->FrameSetChannum(1);
        pPacket->FrameSetTime(nullptr);
        pPacket->FrameSetLength(nChunk);
        pPacket->nPacketSize = nChunk + PACKET_HEADROOM;
        memcpy(pPacket->FrameGetData(), m_strReadBuffer.m_pData, nChunk);
        m_signal.Commit(static_cast<CZRObject *>(this), EVENT_AUDIO_FRAME, pPacket, nullptr);
        pPacket->Release();
    }
    m_strReadBuffer.Flush(nChunk);
    return true;
}
