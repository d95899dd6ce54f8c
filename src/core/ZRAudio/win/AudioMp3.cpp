#include "AudioMp3.h"

AudioMp3::AudioMp3() : CZRThread(nullptr, 0, 30), m_strFilePath(""), m_strReadBuffer(0, 5), m_bPlaying(0) {}

AudioMp3::~AudioMp3()
{
    ThreadStop();
}

int AudioMp3::Start(CZRString) { return 0; }
int AudioMp3::Stop() { return 0; }
int AudioMp3::OnThread() { return 0; }
