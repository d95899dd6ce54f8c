// The ALSA backend in real time, at its seam, through alsa-lib and alsa-plugins' pulse PCM to a
// private server (its HOME makes the pulse PCM ALSA's default): what is played comes back from
// the sink's monitor, a device that runs dry plays on, and one whose server goes away reports
// the loss and, for playback, plays again once the server is back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../pulse/PulseTestSupport.h"
#include "BackendSelect.h"
#include "alsa/AlsaOutputDevice.h"
#include "platform/ZRVirtualWave.h"
#include "testkit/PrintLines.h"

using namespace pulsetest;

namespace {

ZRWaveAlsaStats Stats()
{
    ZRWaveAlsaStats stats{};
    ZRWaveAlsaGetStats(&stats);
    return stats;
}

using zrtest::CPrintLines;

// An ALSA device at the seam with its events; the device goes first, before what it uses.
struct SDevice {
    ~SDevice() { pDevice.reset(); }
    MMRESULT Open(bool bInput) { return zrwave::AlsaBackend()->Open(bInput, WAVE_MAPPER, Format(), &events, pDevice); }
    CDeviceEvents events;
    std::unique_ptr<zrwave::IWaveDevice> pDevice;
};

// `nBuffers` of recording queued at once, so that none is lost whatever the test does.
class CAlsaRecording {
public:
    explicit CAlsaRecording(size_t nBuffers) : m_samples(nBuffers * kBufferSamples) {}
    MMRESULT Open() { return m_device.Open(true); }
    void Start()
    {
        for (size_t i = 0; i < m_samples.size(); i += kBufferSamples)
            m_device.pDevice->Submit(reinterpret_cast<char *>(&m_samples[i]), kBufferBytes);
        m_device.pDevice->Start();
    }
    bool WaitAll() { return m_device.events.WaitDone(m_samples.size() / kBufferSamples); }
    std::vector<int16_t> Samples()
    {
        const size_t nDone = m_device.events.Done();
        return std::vector<int16_t>(m_samples.begin(), m_samples.begin() + static_cast<ptrdiff_t>(nDone * kBufferSamples));
    }
    SDevice m_device;

private:
    std::vector<int16_t> m_samples;
};

// Submits samples in buffers of the usual size, the last one shorter.
size_t Submit(zrwave::IWaveDevice &device, std::vector<int16_t> &samples, size_t nFrom, size_t nTo)
{
    size_t nBuffers = 0;
    for (size_t i = nFrom; i < nTo; i += kBufferSamples, ++nBuffers)
        device.Submit(reinterpret_cast<char *>(&samples[i]), static_cast<DWORD>(2 * std::min(kBufferSamples, nTo - i)));
    return nBuffers;
}

std::vector<int16_t> Ramp(size_t nCount)
{
    std::vector<int16_t> samples(nCount);
    for (size_t i = 0; i < nCount; ++i)
        samples[i] = RampAt(i);
    return samples;
}

// All of it where the server plays at our rate; PipeWire resamples, and its ramp rings at the
// edges of the sound.
size_t Needed(const zrtest::PulseServer &server, size_t nPlayed) { return server.BitExact() ? nPlayed : nPlayed * 9 / 10; }

class AlsaServer : public CServerTest {
protected:
    AlsaServer() : CServerTest("zr_alsa") {}
    void TearDown() override { m_server.Resume(); }

    // Plays two seconds of the ramp on an ALSA output at the seam while the sink's monitor is
    // recorded through ALSA into `nRecordBuffers`, enough for the sound, the latency before it
    // and what the test does meanwhile: `play` submits the ramp, does to the device what the
    // test does, and returns the buffers it submitted. Every one of them is played, every
    // recording buffer filled whole, and the ramp comes back in order.
    void PlayRamp(size_t nRecordBuffers, const std::function<size_t(SDevice &, std::vector<int16_t> &)> &play)
    {
        CAlsaRecording recording(nRecordBuffers);
        ASSERT_EQ(recording.Open(), MMSYSERR_NOERROR);
        SDevice output;
        ASSERT_EQ(output.Open(false), MMSYSERR_NOERROR);
        recording.Start();
        std::vector<int16_t> ramp = Ramp(2 * kRate);
        const size_t nBuffers = play(output, ramp);
        ASSERT_TRUE(output.events.WaitDone(nBuffers));
        ASSERT_TRUE(recording.WaitAll());
        for (DWORD dwBytes : recording.m_device.events.DoneBytes())
            EXPECT_EQ(dwBytes, kBufferBytes);
        // Silence the sink made while the device ran dry (a stalled machine) moves samples later
        // but changes none; the ramp has no zero sample.
        EXPECT_TRUE(HeardRamp(m_server, recording.Samples(), Needed(m_server, ramp.size())))
            << NonZero(recording.Samples()).size() << " of " << ramp.size() << " samples heard in order";
    }
};

} // namespace

TEST_F(AlsaServer, PlaybackComesBackFromTheMonitorBitForBit)
{
    PlayRamp(50, [](SDevice &output, std::vector<int16_t> &ramp) { return Submit(*output.pDevice, ramp, 0, ramp.size()); });
}

// The producer stops for longer than the device holds: the device runs dry, quietly (a pause
// of the producer's is no fault of ours), and plays what comes after it.
TEST_F(AlsaServer, ADeviceThatRanDryForWantOfSoundPlaysOn)
{
    if (!m_server.BitExact())
        GTEST_SKIP() << "PipeWire's pulse server lets the pulse PCM play on through a gap, resampled";
    const ZRWaveAlsaStats before = Stats();
    PlayRamp(60, [](SDevice &output, std::vector<int16_t> &ramp) {
        const size_t nFirst = Submit(*output.pDevice, ramp, 0, kRate);
        EXPECT_TRUE(output.events.WaitDone(nFirst));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return nFirst + Submit(*output.pDevice, ramp, kRate, ramp.size());
    });
    EXPECT_GT(Stats().drains, before.drains) << "the pause of 300 ms ran the 40 ms device dry";
}

// The device's thread held up while buffers wait, longer than the device holds: an underrun of
// ours, counted, said through the print sink, recovered, and nothing of the sound is lost.
TEST_F(AlsaServer, AnUnderrunOfOursIsCountedReportedAndRecovered)
{
    if (!m_server.BitExact())
        GTEST_SKIP() << "PipeWire's pulse server lets the pulse PCM play on through a gap, resampled";
    CPrintLines lines;
    const ZRWaveAlsaStats before = Stats();
    PlayRamp(60, [](SDevice &output, std::vector<int16_t> &ramp) {
        const size_t nBuffers = Submit(*output.pDevice, ramp, 0, ramp.size());
        EXPECT_TRUE(output.events.WaitDone(3));
        auto hold = static_cast<zrwave::CAlsaOutputDevice *>(output.pDevice.get())->HoldForTest();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return nBuffers;
    });
    EXPECT_GT(Stats().underruns, before.underruns);
    EXPECT_TRUE(lines.Has("ZRAudio: ALSA playback \"default\": underrun, recovered")) << lines.All();
}

// SIGSTOP for a second: the server behind the pulse PCM takes nothing, as a suspended card or a
// stalled machine. What waited meanwhile is dropped in one cut, counted and said, and what
// follows plays in order, as through the sound-server backend; while the device takes sound as
// it plays, nothing is dropped.
TEST_F(AlsaServer, AfterAStallWhatWaitedIsDroppedInOneCutAndWhatFollowsPlaysInOrder)
{
    CRampPlayer player;
    CRecording recording(200);
    ASSERT_TRUE(OpenRampLoop(player, recording, zrwave::AlsaBackend()));
    CPrintLines lines;
    const ZRWaveAlsaStats before = Stats();
    ASSERT_TRUE(PlayUntil(player, [&] { return HeardRamp(m_server, recording.Samples(), kRate / 2); }));
    EXPECT_EQ(Stats().stalls, before.stalls);
    EXPECT_EQ(Stats().dropped_ms, before.dropped_ms);

    // Three buffers wait, as the player keeps them: 180 ms. The player hands in the next at
    // once whenever one comes back, as the module's playback does from its backlog, so up to
    // as much as the stall lasted is dropped.
    const std::chrono::milliseconds stallMs = StallServer(m_server, std::chrono::seconds(1));
    ASSERT_TRUE(PlayUntilHeardMore(player, recording, kRate / 2));

    const ZRWaveAlsaStats after = Stats();
    EXPECT_EQ(after.stalls, before.stalls + 1);
    EXPECT_TRUE(lines.Has("ZRAudio: ALSA playback \"default\": took no sound for a while; what waited is dropped"))
        << lines.All();
    const unsigned long nDroppedMs = after.dropped_ms - before.dropped_ms;
    // The three buffers, less what the device held of them when it stopped (its 40 ms), and at
    // most what piled up meanwhile, which begins up to a buffer before the server stopped.
    EXPECT_GE(nDroppedMs, 3 * 60 - 40 - 1);
    EXPECT_LE(nDroppedMs, static_cast<unsigned long>(stallMs.count() + 60));
    EXPECT_EQ(player.m_events.Lost(), 0);
    if (!m_server.BitExact())
        return; // PipeWire resamples: which samples went cannot be told from its own work
    // One cut, where the samples skipped are the ones the device dropped (counted in whole
    // milliseconds), and at most what the device held when it stopped besides (a server that
    // resumes may drop that itself).
    EXPECT_TRUE(CutOnce(recording.Samples(), 16 * nDroppedMs, 16 * (nDroppedMs + 1 + 40)));
}

// The server killed: the output reports the loss, lets what is written meanwhile pass at the
// pace it would have played, and plays again under the same device once the server is back.
TEST_F(AlsaServer, PlaybackLostWithItsServerPlaysAgainWhenItIsBack)
{
    SDevice output;
    ASSERT_EQ(output.Open(false), MMSYSERR_NOERROR);
    std::vector<int16_t> ramp = Ramp(kRate);
    size_t nBuffers = Submit(*output.pDevice, ramp, 0, ramp.size());
    ASSERT_TRUE(output.events.WaitDone(2));
    const ZRWaveAlsaStats before = Stats();
    m_server.Kill();
    ASSERT_TRUE(output.events.WaitLost()) << "no loss reported after the server was killed";
    EXPECT_EQ(Stats().losses, before.losses + 1);
    // As the front does after a loss: every buffer back, then on writing.
    output.pDevice->Reset();
    const size_t nDoneAtLoss = output.events.Done();
    const auto tStart = std::chrono::steady_clock::now();
    nBuffers = Submit(*output.pDevice, ramp, 0, 4 * kBufferSamples);
    ASSERT_TRUE(output.events.WaitDone(nDoneAtLoss + nBuffers));
    EXPECT_GE(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(200))
        << "four buffers of 60 ms passed at their pace, not at once";

    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    ASSERT_TRUE(WaitUntil([] { return Stats().reopens > 0; })) << "the device did not come back";
    CAlsaRecording recording(40);
    ASSERT_EQ(recording.Open(), MMSYSERR_NOERROR);
    recording.Start();
    const size_t nDone = output.events.Done();
    nBuffers = Submit(*output.pDevice, ramp, 0, ramp.size());
    ASSERT_TRUE(output.events.WaitDone(nDone + nBuffers));
    ASSERT_TRUE(recording.WaitAll());
    EXPECT_TRUE(HeardRamp(m_server, recording.Samples(), Needed(m_server, ramp.size())))
        << NonZero(recording.Samples()).size() << " of " << ramp.size() << " samples heard in order";
}

TEST_F(AlsaServer, CaptureLostWithItsServerReportsTheLoss)
{
    CAlsaRecording recording(100);
    ASSERT_EQ(recording.Open(), MMSYSERR_NOERROR);
    recording.Start();
    ASSERT_TRUE(recording.m_device.events.WaitDone(2));
    m_server.Kill();
    EXPECT_TRUE(recording.m_device.events.WaitLost()) << "no loss reported after the server was killed";
    EXPECT_EQ(recording.m_device.events.Lost(), 1);
}

// With no setting, a server that answers is the choice, and it is said once.
TEST_F(AlsaServer, WithNoSettingAServerThatAnswersIsChosen)
{
    unsetenv("ZRAUDIO_WAVE_BACKEND");
    ASSERT_EQ(ZRWaveSetBackend(nullptr), 0);
    CPrintLines lines;
    EXPECT_STREQ(zrwave::SelectBackend()->Name(), "pulse");
    EXPECT_STREQ(zrwave::SelectBackend()->Name(), "pulse");
    EXPECT_EQ(lines.All(), "ZRAudio: sound through the sound server\n");
}
