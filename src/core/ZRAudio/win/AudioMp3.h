// File player: streams an MP3 file, or a WAV file converted to "tmp.mp3", as MP3 packets paced
// one per 40 ms of audio.
#pragma once

#include <atomic>

#include "IZRAudio.h"
#include "ZRString.h"
#include "ZRThread.h"

class AudioMp3 : public IZRAudioWavPlay, public CZRThread {
public:
    AudioMp3();
    ~AudioMp3() override;

    const char *GetModuleName() override { return "audioMp3"; }
    int Start(CZRString strPath) override;
    int Stop() override;
    int SetOption(uint32_t) override { return 0; }

    int OnThread() override;

    CZRString m_strFilePath;
    CZRString m_strReadBuffer;
    std::atomic<uint8_t> m_bPlaying;
};
