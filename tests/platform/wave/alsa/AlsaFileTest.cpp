// The ALSA backend's data path through the wave API, on alsa-lib's own file PCM (over its null
// PCM, which runs as fast as it is fed): every byte played is in the file, in order, at the
// volume set, and every byte of the file is recorded. No sound server, no card.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../WaveTestSupport.h"
#include "testkit/PrintLines.h"
#include "testkit/TempDir.h"
#include "testkit/WaitUntil.h"

using namespace wavetest;

namespace {

// Samples over the whole range, negative ones and both extremes among them.
std::vector<int16_t> Signal(size_t nCount)
{
    std::vector<int16_t> samples(nCount);
    for (size_t i = 0; i < nCount; ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(i * 7919));
    samples[0] = -32768;
    samples[1] = 32767;
    return samples;
}

std::vector<char> ReadFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), {});
}

using zrtest::CPrintLines;

// alsa-lib reads the PCMs' definitions from ~/.asoundrc: a HOME of the test's own holds them.
// One for the process, since alsa-lib keeps the configuration it has read; its files are made
// afresh for each test.
class AlsaFile : public WaveTest {
protected:
    void SetUp() override
    {
        WaveTest::SetUp();
        std::filesystem::remove(m_dir / "played.raw");
        std::filesystem::remove(m_dir / "recorded.raw");
        setenv("HOME", m_dir.Path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        std::ofstream(m_dir / ".asoundrc")
            << "pcm.zr_played { type file slave.pcm null file \"" << m_dir / "played.raw" << "\" format raw }\n"
            << "pcm.zr_recorded { type file slave.pcm null file \"/dev/null\" infile \"" << m_dir / "recorded.raw"
            << "\" format raw }\n";
        setenv("ZRAUDIO_ALSA_PLAYBACK", "zr_played", 1);
        setenv("ZRAUDIO_ALSA_CAPTURE", "zr_recorded", 1);
        ASSERT_EQ(ZRWaveSetBackend("alsa"), 0);
    }

    // Plays `samples` in buffers of the usual size and closes the device, which completes the file.
    void Play(const std::vector<int16_t> &samples, DWORD dwVolume)
    {
        HWAVEOUT hwo = OpenOut();
        ASSERT_NE(hwo, nullptr);
        ASSERT_EQ(waveOutSetVolume(hwo, dwVolume), MMSYSERR_NOERROR);
        const size_t nBuffers = samples.size() * 2 / kBufferBytes;
        std::span<SBuffer> buffers = Buffers(nBuffers);
        for (size_t i = 0; i < nBuffers; ++i) {
            memcpy(buffers[i].data.data(), &samples[i * kBufferBytes / 2], kBufferBytes);
            WriteOut(hwo, buffers[i]);
        }
        ASSERT_TRUE(zrtest::WaitUntil([&] { return m_log.Headers().size() == nBuffers; }))
            << m_log.Headers().size() << " of " << nBuffers << " buffers done";
        ASSERT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
        std::erase(m_vOut, hwo);
    }

    static inline zrtest::CTempDir m_dir{"zraudio-alsa-file"};
};

struct SVolumeCase {
    const char *pszName;
    DWORD dwVolume;
    int32_t nLevel; // the linear gain, 0xFFFF for unity: the mean of the two channels' words
};

class AlsaFileVolume : public AlsaFile, public ::testing::WithParamInterface<SVolumeCase> {};

} // namespace

// Unity passes every sample unchanged; below it each is scaled towards zero, the two
// channels' levels averaged for the mono device; 0 is silence.
TEST_P(AlsaFileVolume, PlaybackWritesEveryByteInOrderAtTheVolume)
{
    const std::vector<int16_t> samples = Signal(10 * kBufferBytes / 2);
    Play(samples, GetParam().dwVolume);
    std::vector<int16_t> expected(samples);
    for (int16_t &sample : expected)
        sample = static_cast<int16_t>(sample * GetParam().nLevel / 0xFFFF);
    const std::vector<char> played = ReadFile(m_dir / "played.raw");
    ASSERT_EQ(played.size(), expected.size() * 2);
    EXPECT_EQ(memcmp(played.data(), expected.data(), played.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Volumes, AlsaFileVolume,
                         ::testing::Values(SVolumeCase{"Unity", 0xFFFFFFFF, 0xFFFF}, SVolumeCase{"Half", 0x80008000, 0x8000},
                                           SVolumeCase{"LeftOnly", 0x0000FFFF, 0x7FFF}, SVolumeCase{"Mute", 0, 0}),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(AlsaFile, CaptureFillsEveryBufferWithTheDevicesBytes)
{
    const std::vector<int16_t> samples = Signal(6 * kBufferBytes / 2);
    std::ofstream(m_dir / "recorded.raw", std::ios::binary)
        .write(reinterpret_cast<const char *>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    // Queued before recording starts: the device reads as fast as it is asked, and what it
    // records while no buffer is queued is dropped, as a sound card drops it.
    std::span<SBuffer> buffers = Buffers(6);
    HWAVEIN hwi = OpenIn();
    ASSERT_NE(hwi, nullptr);
    for (SBuffer &buffer : buffers)
        AddIn(hwi, buffer);
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return m_log.Headers().size() >= 6; }));
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(buffers[i].hdr.dwBytesRecorded, kBufferBytes);
        EXPECT_EQ(memcmp(buffers[i].data.data(), &samples[i * kBufferBytes / 2], kBufferBytes), 0) << "buffer " << i;
    }
}

// The capture thread opens every 10 ms while none opens: the failure must be cheap and said once.
TEST_F(AlsaFile, AnAbsentDeviceFailsAtOnceAndIsReportedOnce)
{
    setenv("ZRAUDIO_ALSA_PLAYBACK", "zr_absent", 1);
    CPrintLines lines;
    const WAVEFORMATEX format = Format();
    HWAVEOUT hwo = nullptr;
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveOutGetNumDevs(), 0u) << "counted again only after a pause";
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    ASSERT_EQ(lines.Lines().size(), 1u);
    EXPECT_TRUE(lines.Lines()[0].starts_with("ZRAudio: ALSA playback device \"zr_absent\" cannot be opened"))
        << lines.Lines()[0];
    // Another device, there, opens at once.
    setenv("ZRAUDIO_ALSA_PLAYBACK", "zr_played", 1);
    EXPECT_NE(OpenOut(), nullptr);
}
