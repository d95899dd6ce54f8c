// The sound-server backend against a private server whose null sink loops playback back to
// capture: what is played must come back sample for sample.
#include <gtest/gtest.h>

#include <math.h>

#include "testkit/PulseServer.h"
#include "PulseTestSupport.h"

using namespace pulsetest;

namespace {

class PulseLoopback : public CServerTest {
protected:
    PulseLoopback() : CServerTest("zr_loopback") {}
};

// A desktop's PulseAudio hands out recorded sound in memfd shared memory, which the capture
// stream maps differently from the POSIX shared memory of the other tests' servers.
zrtest::PulseServerOptions MemfdServer()
{
    zrtest::PulseServerOptions options;
    options.sinkName = "zr_loopback";
    options.server = zrtest::ServerDaemonFromEnvironment();
    options.memfd = true;
    return options;
}

class PulseLoopbackMemfd : public CServerTest {
protected:
    PulseLoopbackMemfd() : CServerTest(MemfdServer()) {}
};

// Submits `samples` in buffers of the usual size (the last one shorter) and waits until all
// are done.
void PlayAll(zrwave::IWaveDevice &device, CDeviceEvents &events, std::vector<int16_t> &samples)
{
    size_t nBuffers = 0;
    for (size_t i = 0; i < samples.size(); i += kBufferSamples, ++nBuffers) {
        const size_t n = std::min(kBufferSamples, samples.size() - i);
        device.Submit(reinterpret_cast<char *>(&samples[i]), static_cast<DWORD>(2 * n));
    }
    ASSERT_TRUE(events.WaitDone(nBuffers));
}

double Rms(const int16_t *pSamples, size_t n)
{
    double dSum = 0;
    for (size_t i = 0; i < n; ++i)
        dSum += static_cast<double>(pSamples[i]) * pSamples[i];
    return sqrt(dSum / static_cast<double>(n));
}

// Plays a two-second tone and expects it back from the sink monitor sample for sample.
void ExpectToneBackBitExact(zrwave::IWaveBackend &backend)
{
    CRecording recording(50); // 3 s: the tone, the latency before it and some silence after
    ASSERT_EQ(recording.Open(0), MMSYSERR_NOERROR);
    CDeviceEvents events;
    std::unique_ptr<zrwave::IWaveDevice> pOutput;
    ASSERT_EQ(backend.Open(false, WAVE_MAPPER, Format(), &events, pOutput), MMSYSERR_NOERROR);

    recording.Start();
    std::vector<int16_t> tone = Tone(2 * kRate);
    PlayAll(*pOutput, events, tone);
    ASSERT_TRUE(recording.m_events.WaitDone(50));

    for (DWORD dwBytes : recording.m_events.DoneBytes())
        EXPECT_EQ(dwBytes, kBufferBytes);
    // Had the machine stalled long enough for the sink to run dry, it would have played
    // silence in between, moving samples later but changing none; the tone has no zero
    // sample, so taking out the silence leaves exactly what was played.
    const std::vector<int16_t> samples = recording.Samples();
    const std::vector<int16_t> heard = NonZero(samples);
    ASSERT_EQ(heard.size(), tone.size());
    EXPECT_TRUE(heard == tone);
    const auto first = std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
    const auto last = std::find_if(samples.rbegin(), samples.rend(), [](int16_t s) { return s != 0; }).base();
    const auto nSilent = last - first - static_cast<ptrdiff_t>(heard.size());
    testing::Test::RecordProperty("silent_samples_inside_the_tone", static_cast<int>(nSilent));
}

} // namespace

TEST_F(PulseLoopback, OneInputAndOneOutputDeviceAreCountedWhileTheServerRuns)
{
    EXPECT_EQ(m_pBackend->NumDevs(true), 1u);
    EXPECT_EQ(m_pBackend->NumDevs(false), 1u);
    EXPECT_STREQ(m_pBackend->Name(), "pulse");
}

TEST_F(PulseLoopback, ATwoSecondTonePlayedComesBackBitExactFromTheSinkMonitor)
{
    if (!m_server.BitExact())
        GTEST_SKIP() << m_server.ServerName() << " resamples through its 48 kHz graph, so nothing comes back bit-exact; "
                     "the tests that follow the sound through resampling cover it";
    ExpectToneBackBitExact(*m_pBackend);
}

TEST_F(PulseLoopbackMemfd, ATwoSecondTonePlayedComesBackBitExactFromTheSinkMonitor)
{
    if (!m_server.BitExact())
        GTEST_SKIP() << "memfd is a PulseAudio setting, and " << m_server.ServerName() << " is not bit-exact anyway";
    ExpectToneBackBitExact(*m_pBackend);
}

TEST_F(PulseLoopback, VolumeScalesThePlayedSamplesByTheMeanOfBothChannels)
{
    struct SCase {
        DWORD dwVolume;
        double dGain;
    };
    const SCase cases[] = {
        {0xFFFFFFFFu, 1.0},
        {0x80008000u, 0.5},
        {0x0000FFFFu, 0.5}, // full left, silent right: a mono stream hears the mean
        {0x40004000u, 0.25},
        {0x00000000u, 0.0},
    };
    std::vector<int16_t> tone = Tone(kRate / 2);
    const double dToneRms = Rms(tone.data(), tone.size());
    for (const SCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "volume 0x" << c.dwVolume);
        CRecording recording(15);
        ASSERT_EQ(recording.Open(0), MMSYSERR_NOERROR);
        CDeviceEvents events;
        std::unique_ptr<zrwave::IWaveDevice> pOutput;
        ASSERT_EQ(m_pBackend->Open(false, WAVE_MAPPER, Format(), &events, pOutput), MMSYSERR_NOERROR);
        ASSERT_EQ(pOutput->SetVolume(c.dwVolume), MMSYSERR_NOERROR);
        recording.Start();
        PlayAll(*pOutput, events, tone);
        ASSERT_TRUE(recording.m_events.WaitDone(15));

        // A server that ran dry on a loaded machine put silence into the tone (PipeWire once
        // cost a window 2 % of its level that way); taken out, what is left is only what was
        // played. The few scaled samples that round to zero go too, with next to no energy.
        const std::vector<int16_t> heard = NonZero(recording.Samples());
        if (c.dGain == 0.0) {
            EXPECT_TRUE(heard.empty());
            continue;
        }
        // The second half of the tone: long after the volume was applied, not yet over.
        const size_t nStart = tone.size() / 2;
        ASSERT_LE(nStart + tone.size() / 4, heard.size());
        EXPECT_NEAR(Rms(&heard[nStart], tone.size() / 4) / dToneRms, c.dGain, 0.01);
    }
}

TEST_F(PulseLoopback, ResetAbandonsEveryQueuedBufferAndLaterOnesStillComplete)
{
    for (const bool bInput : {false, true}) {
        SCOPED_TRACE(bInput ? "input" : "output");
        CDeviceEvents events;
        std::unique_ptr<zrwave::IWaveDevice> pDevice;
        ASSERT_EQ(m_pBackend->Open(bInput, 0, Format(), &events, pDevice), MMSYSERR_NOERROR);
        std::vector<int16_t> samples = Tone(20 * kBufferSamples);
        for (size_t i = 0; i < 20; ++i)
            pDevice->Submit(reinterpret_cast<char *>(&samples[i * kBufferSamples]), kBufferBytes);
        pDevice->Start();
        ASSERT_TRUE(events.WaitDone(1));
        pDevice->Reset();
        const size_t nAbandonedAt = events.Done();
        EXPECT_LT(nAbandonedAt, 20u);

        // Events come in order, so a late one for an abandoned buffer would come first.
        pDevice->Submit(reinterpret_cast<char *>(samples.data()), kBufferBytes);
        ASSERT_TRUE(events.WaitDone(nAbandonedAt + 1));
        pDevice.reset();
        EXPECT_EQ(events.Done(), nAbandonedAt + 1);
        EXPECT_EQ(events.DoneBytes().back(), kBufferBytes);
    }
}
