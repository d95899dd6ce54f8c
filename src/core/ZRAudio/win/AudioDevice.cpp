#include "AudioDevice.h"

#include <stdlib.h>
#include <string.h>

IAudioDevice::IAudioDevice()
    : m_nDeviceId(-1), m_wCodec(0), m_wChannels(kChannels), m_nSampleRate(kSampleRate), m_strStaging(0, 5),
      m_pWaveFormat(nullptr), m_pWaveHdr{}
{
    m_pWaveFormat = static_cast<WAVEFORMATEX *>(calloc(1, sizeof(WAVEFORMATEX)));
    if (m_pWaveFormat) {
        m_pWaveFormat->wFormatTag = WAVE_FORMAT_PCM;
        m_pWaveFormat->nChannels = kChannels;
        m_pWaveFormat->nSamplesPerSec = kSampleRate;
        m_pWaveFormat->nAvgBytesPerSec = kSampleRate * kChannels * kBytesPerSample;
        m_pWaveFormat->nBlockAlign = kChannels * kBytesPerSample;
        m_pWaveFormat->wBitsPerSample = 8 * kBytesPerSample;
        m_pWaveFormat->cbSize = 0;
    }
    for (WAVEHDR *&header : m_pWaveHdr) {
        header = static_cast<WAVEHDR *>(calloc(1, sizeof(WAVEHDR)));
        if (header)
            header->lpData = static_cast<char *>(malloc(AUDIO_BUFFER_BYTES));
    }
}

IAudioDevice::~IAudioDevice()
{
    for (WAVEHDR *&header : m_pWaveHdr) {
        if (!header)
            continue;
        if (header->lpData) {
            free(header->lpData);
            header->lpData = nullptr;
        }
        free(header);
        header = nullptr;
    }
    if (m_pWaveFormat) {
        free(m_pWaveFormat);
        m_pWaveFormat = nullptr;
    }
}

void IAudioDevice::ClearHeaders()
{
    for (WAVEHDR *header : m_pWaveHdr) {
        if (!header)
            continue;
        char *block = header->lpData;
        memset(header, 0, sizeof(WAVEHDR));
        header->lpData = block;
    }
}

bool IAudioDevice::HasBuffers() const
{
    if (!m_pWaveFormat)
        return false;
    for (const WAVEHDR *header : m_pWaveHdr) {
        if (!header || !header->lpData)
            return false;
    }
    return true;
}
