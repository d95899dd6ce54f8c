// The device record shared by capture and playback: the fixed sound format, six wave buffers
// with their data blocks, the staging buffer between wave buffers and packets, its codec and the
// device lock. It opens nothing: the derived object's thread opens and closes the device and
// reuses this record for every opening.
#pragma once

#include <stdint.h>

#include <atomic>

#include "ZRBase/ZRMutex.h"
#include "ZRBase/ZRString.h"
#include "ZRBase/ZRThread.h"
#include "ZRAudioSystem.h"

// The one sound format of capture and playback: 8000 Hz, 16-bit signed linear samples, mono.
inline constexpr int kSampleRate = 8000;
inline constexpr int kChannels = 1;
inline constexpr int kBytesPerSample = 2;

inline constexpr int AUDIO_BUFFER_COUNT = 6;
inline constexpr int AUDIO_BUFFER_BYTES = 960; // 480 samples of 8000 Hz 16-bit mono: 60 ms
inline constexpr int kBufferSamples = AUDIO_BUFFER_BYTES / kBytesPerSample;
// The wave callbacks of capture and playback both post the platform's message code plus this
// to their object's thread; the threads act on the ids so formed.
inline constexpr int WAVE_MSG_OFFSET = 100;

// The capture and playback threads wait at most this long for a message, so that every turn of
// their loops comes within 10 ms: a stop request is seen, capture retries a failed open and
// playback runs its feeder.
inline constexpr uint32_t kMessageWaitMs = 10;

// The wave callback of capture and playback: while the owner's thread runs, posts the platform's
// message code plus WAVE_MSG_OFFSET to it with both parameters unchanged. Only posts: the
// platform forbids wave calls here, and the buffers belong to the thread.
inline void PostWaveMessage(CZRThread &thread, UINT uMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2)
{
    if (thread.IsRunning())
        thread.PostMessageW(uMsg + WAVE_MSG_OFFSET, dwParam1, dwParam2, 0);
}

class IAudioDevice {
public:
    IAudioDevice();
    virtual ~IAudioDevice();
    IAudioDevice(const IAudioDevice &) = delete;
    IAudioDevice &operator=(const IAudioDevice &) = delete;

    // Every field of each header to 0 except lpData, which keeps its block. Done after each
    // close of the device, without unpreparing first: the next queueing prepares anew.
    void ClearHeaders();
    // True when the format record, all six headers and their blocks were obtained; a device is
    // only ever opened with a complete record.
    bool HasBuffers() const;

    int32_t m_nDeviceId;                  // the device the first open asks for; -1 is WAVE_MAPPER
    CZRMutex m_mutexDevice;               // the playback object's device lock
    std::atomic<uint16_t> m_wCodec;       // codec of the staged bytes; hosts may store it any time
    uint16_t m_wChannels;                 // labels capture packets
    int32_t m_nSampleRate;                // labels capture packets
    CZRString m_strStaging;               // bytes between the wave buffers and the packets
    WAVEFORMATEX *m_pWaveFormat;          // every device is opened with this format
    WAVEHDR *m_pWaveHdr[AUDIO_BUFFER_COUNT]; // always used first to last
};
