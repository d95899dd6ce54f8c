// The device record shared by capture and playback.
#include <set>

#include <gtest/gtest.h>

#include "platform/ZRVirtualWave.h"
#include "win/AudioDevice.h"

namespace {

TEST(AudioDeviceTest, NewRecordHasTheFixedFormatAndSixDistinctClearedBuffers)
{
    IAudioDevice device;
    EXPECT_EQ(device.m_nDeviceId, -1);
    EXPECT_EQ(device.m_wCodec, 0);
    EXPECT_EQ(device.m_wChannels, 1);
    EXPECT_EQ(device.m_nSampleRate, 8000);
    EXPECT_EQ(device.m_strStaging.m_nLength, 0u);
    ASSERT_NE(device.m_pWaveFormat, nullptr);
    const WAVEFORMATEX &format = *device.m_pWaveFormat;
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.nSamplesPerSec, 8000u);
    EXPECT_EQ(format.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(format.nBlockAlign, 2);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.cbSize, 0);
    EXPECT_TRUE(device.HasBuffers());

    std::set<const void *> headers, blocks;
    for (const WAVEHDR *header : device.m_pWaveHdr) {
        ASSERT_NE(header, nullptr);
        ASSERT_NE(header->lpData, nullptr);
        headers.insert(header);
        blocks.insert(header->lpData);
        // The whole block is ours to write: ASan catches a block shorter than 960 bytes.
        memset(header->lpData, 0x5A, AUDIO_BUFFER_BYTES);
        EXPECT_EQ(header->dwBufferLength, 0u);
        EXPECT_EQ(header->dwBytesRecorded, 0u);
        EXPECT_EQ(header->dwUser, 0u);
        EXPECT_EQ(header->dwFlags, 0u);
        EXPECT_EQ(header->dwLoops, 0u);
        EXPECT_EQ(header->lpNext, nullptr);
        EXPECT_EQ(header->reserved, 0u);
    }
    EXPECT_EQ(headers.size(), 6u);
    EXPECT_EQ(blocks.size(), 6u);
    for (const WAVEHDR *header : device.m_pWaveHdr) {
        const char *b = header->lpData;
        for (const WAVEHDR *other : device.m_pWaveHdr) {
            if (other != header) { // blocks do not overlap
                EXPECT_TRUE(other->lpData + AUDIO_BUFFER_BYTES <= b || b + AUDIO_BUFFER_BYTES <= other->lpData);
            }
        }
    }
}

TEST(AudioDeviceTest, ClearingAHeaderThatWentThroughADeviceKeepsOnlyItsBlock)
{
    ZRWaveSetBackend("virtual");
    ZRVirtualWaveReset();
    IAudioDevice device;
    HWAVEIN wave = nullptr;
    ASSERT_EQ(waveInOpen(&wave, 0, device.m_pWaveFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    WAVEHDR *header = device.m_pWaveHdr[0];
    char *block = header->lpData;
    header->dwBufferLength = AUDIO_BUFFER_BYTES;
    ASSERT_EQ(waveInPrepareHeader(wave, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(wave, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(wave), MMSYSERR_NOERROR);
    ASSERT_EQ(ZRVirtualWaveCompleteInput(AUDIO_BUFFER_BYTES), 0);
    EXPECT_NE(header->dwFlags & WHDR_DONE, 0u);
    EXPECT_EQ(header->dwBytesRecorded, static_cast<DWORD>(AUDIO_BUFFER_BYTES));
    waveInReset(wave);
    waveInClose(wave);

    device.ClearHeaders();
    EXPECT_EQ(header->lpData, block);
    EXPECT_EQ(header->dwBufferLength, 0u);
    EXPECT_EQ(header->dwBytesRecorded, 0u);
    EXPECT_EQ(header->dwFlags, 0u);
}

} // namespace
