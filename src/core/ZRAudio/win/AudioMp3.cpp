#include "AudioMp3.h"

#include <chrono>

#include "AudioPacket.h"
#include "Mp3Cutter.h"
#include "ZRAudioSystem.h"
#include "ZRBase/ZRCodec.h"

namespace {

// Where a WAV file is converted to; relative, so it lies in the process's current directory.
constexpr const char *kTmpMp3Path = "tmp.mp3";
// LAME algorithm quality of the conversion: fast, with good quality.
constexpr int kConvertQuality = 7;
constexpr std::chrono::milliseconds kChunkDuration(40);

// Converts `pszWavPath` into "tmp.mp3" and opens the result, or gives null when either fails.
// Held across both steps, the lock keeps another player's conversion from replacing
// "tmp.mp3" between this one's conversion and its opening; the converter's own lock, taken
// inside, orders conversions by other callers of the process.
FILE *ConvertAndOpen(const char *pszWavPath)
{
    static std::mutex s_tmpMp3Lock;
    std::lock_guard<std::mutex> lock(s_tmpMp3Lock);
    if (ConvertWav2Mp3(pszWavPath, kTmpMp3Path, kConvertQuality) != 0)
        return nullptr;
    return OpenStreamFile(kTmpMp3Path);
}

} // namespace

AudioMp3::AudioMp3()
    : CZRThread(nullptr, 0, 30), m_strFilePath(""), m_strReadBuffer(0, 5), m_bPlaying(0), m_bStartPending(false),
      m_pStartFile(nullptr)
{
}

AudioMp3::~AudioMp3()
{
    // The read buffer and the path are freed right after this body, so a run must have returned
    // by then. On the player's own thread ThreadStop returns at once (see the class comment).
    {
        std::lock_guard<std::mutex> lock(m_pathLock);
        DropStart();
        m_bPlaying = 0;
    }
    ThreadStop();
}

int AudioMp3::Start(ZRPathArgument strPath)
{
    if (IsRunning())
        Stop();

    const char *pszPath = strPath.GetText();
    const uint32_t nLength = strPath.GetLength();
    if (nLength >= 4 && CZRString::Compare(pszPath + nLength - 4, pszPath + nLength, ".wav")) {
        // "tmp.mp3" may still hold an earlier conversion; after a failed one the run gets no
        // file at all, so that it never streams that older audio as this file's.
        FILE *pConverted = ConvertAndOpen(pszPath);
        Arm(CZRString(pConverted ? kTmpMp3Path : ""), pConverted);
    } else {
        Arm(strPath, nullptr);
    }
    ThreadStart();
    return 0;
}

void AudioMp3::Arm(const CZRString &strPath, FILE *pOpened)
{
    std::lock_guard<std::mutex> lock(m_pathLock);
    DropStart();
    m_strFilePath = strPath;
    m_pStartFile = pOpened;
    m_bStartPending = true;
}

// Cancels the pending start, if any, and closes the file it holds. Called under m_pathLock.
void AudioMp3::DropStart()
{
    m_bStartPending = false;
    if (m_pStartFile) {
        fclose(m_pStartFile);
        m_pStartFile = nullptr;
    }
}

int AudioMp3::Stop()
{
    if (IsRunning()) {
        std::lock_guard<std::mutex> lock(m_pathLock);
        m_strFilePath = "";
        DropStart();
        m_bPlaying = 0;
    }
    return 0;
}

int AudioMp3::OnThread()
{
    CZRString strPath("");
    FILE *pFile = nullptr;
    {
        // Taking the start and raising the flag under the lock that Stop takes: a Stop either
        // comes before and leaves nothing to take, or after and clears the flag again.
        std::lock_guard<std::mutex> lock(m_pathLock);
        if (!m_bStartPending)
            return 0;
        m_bStartPending = false;
        m_bPlaying = 1;
        strPath = m_strFilePath;
        pFile = m_pStartFile;
        m_pStartFile = nullptr;
    }
    if (!pFile)
        pFile = OpenStreamFile(strPath.GetText());
    if (pFile) {
        Stream(pFile);
        fclose(pFile);
    }
    m_bPlaying = 0;
    return 0;
}

void AudioMp3::Stream(FILE *pFile)
{
    CMp3Cutter cutter;
    const uint32_t nChunk = cutter.Begin(pFile);
    if (nChunk == 0 || !m_bPlaying)
        return;
    m_pacer.Begin();
    for (;;) {
        char *pRoom = m_strReadBuffer.AllocBuffer(nChunk);
        if (!pRoom || !cutter.Next(pFile, pRoom))
            return;
        SendChunk(nChunk);
        // Each packet 40 ms after the one before on the monotonic clock (a change of the wall
        // clock neither stretches nor shortens it), never earlier: a file streams at its
        // real-time rate, the turn's own work and a late wake-up included (see Pacer.h).
        m_pacer.WaitNext(kChunkDuration);
        if (!m_bPlaying)
            return;
    }
}

// Commits the chunk that the read buffer's room holds, then empties the buffer.
void AudioMp3::SendChunk(uint32_t nChunk)
{
    m_strReadBuffer.Add(nChunk);
    // Without a packet the chunk is dropped; its bytes count as sent and pacing goes on.
    CommitAudioPacket(m_signal, static_cast<CZRObject *>(this), NewMp3Packet(m_strReadBuffer.m_pData, nChunk));
    m_strReadBuffer.Flush(nChunk);
}
