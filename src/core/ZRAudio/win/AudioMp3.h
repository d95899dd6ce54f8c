// File player: streams an MP3 file, or a WAV file converted to "tmp.mp3", as MP3 packets paced
// one per 40 ms of audio.
//
// Each Start begins a run on the player's thread; runs never overlap, because CZRThread begins a
// run asked for during another only once that one has returned. The run's first step takes the
// start that the latest Start armed, so a Stop that comes before it cancels the run instead of
// being overwritten by it. Stop never waits, so a handler may call Start or Stop from inside the
// commit of a packet. The destructor ends a run and waits for it; a handler must not destroy its
// own player (the run that called it is still on the stack and would go on in freed memory).
//
// All players convert into the one "tmp.mp3". A WAV file's Start therefore opens its conversion
// before any other player's conversion can replace it, and hands the open file to its run, so
// that a run always streams the file that its own Start asked for.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <mutex>

#include "ZRAudio/IZRAudio.h"
#include "Pacer.h"
#include "ZRAudioTable.h"
#include "ZRBase/ZRString.h"
#include "ZRBase/ZRThread.h"

class AudioMp3 : public IZRAudioWavPlay, public CZRThread {
public:
    AudioMp3();
    ~AudioMp3() override;
    ZR_TABLE_DESTRUCTOR(AudioMp3)

    const char *GetModuleName() override { return "audioMp3"; }
    // Returns 0 in every case; for a ".wav" path only after the conversion to "tmp.mp3". A
    // failed conversion starts a run that streams nothing. Only a regular file is streamed.
    int Start(ZRPathArgument strPath) override;
    // Returns 0 at once; at most one more packet follows.
    int Stop() override;
    int SetOption(uint32_t) override { return 0; }

    int OnThread() override;

    CZRString m_strFilePath;
    CZRString m_strReadBuffer;
    std::atomic<uint8_t> m_bPlaying;
    // Paces the packets of a run; tests give it a timer of their own.
    CZRPacer m_pacer;

private:
    void Arm(const CZRString &strPath, FILE *pOpened);
    void DropStart();
    void Stream(FILE *pFile);
    void SendChunk(uint32_t nChunk);

    // Guards m_strFilePath, m_bStartPending and m_pStartFile, which host threads set while a
    // run reads them.
    std::mutex m_pathLock;
    // Set by Start, cleared by Stop, taken by the first step of a run: a run that finds it clear
    // was stopped before it began (or its start was taken by the run before it) and plays nothing.
    bool m_bStartPending;
    // The converted file that Start opened for the pending start, owned by the player until a
    // run takes it; null when the run is to open m_strFilePath itself.
    FILE *m_pStartFile;
};
