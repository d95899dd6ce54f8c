// Live capture through the sound-server backend against a real server of our own: a tone
// played into its null sink with pacat comes back through the sink's monitor, which capture
// records as its default source, and the server going away and coming back is survived.
#include <math.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CaptureProbe.h"
#include "ZRAudio/IZRAudio.h"
#include "testkit/MonitorRecorder.h"
#include "testkit/PeerAudio.h"
#include "testkit/PulseServer.h"
#include "testkit/SoundMatch.h"
#include "ZRAudioRegistry.h"
#include "ZRBase/ZRCodec.h"
#include "platform/ZRVirtualWave.h"
#include "win/AudioCap.h"

using namespace capture_test;

namespace {

// 1.5 s of a rising sweep, 300 Hz to 3 kHz: no stretch of it repeats, so it lines up with the
// recording at exactly one offset, and it never starts like silence does.
std::vector<int16_t> MakeTone(size_t nSamples = 12000)
{
    std::vector<int16_t> tone(nSamples);
    double phase = 1.0;
    for (size_t i = 0; i < nSamples; ++i) {
        const double hz = 300.0 + 2700.0 * static_cast<double>(i) / static_cast<double>(nSamples);
        phase += 2.0 * M_PI * hz / 8000.0;
        tone[i] = static_cast<int16_t>(lrint(14000.0 * sin(phase)));
    }
    return tone;
}

std::vector<int16_t> Decode(uint8_t nCodec, const std::vector<uint8_t> &bytes)
{
    std::vector<int16_t> pcm(bytes.size());
    const int n = nCodec == CODEC_PCMA ? DecodeAudioPCMA(bytes.data(), static_cast<int>(bytes.size()), pcm.data())
                                       : DecodeAudioPCMU(bytes.data(), static_cast<int>(bytes.size()), pcm.data());
    pcm.resize(static_cast<size_t>(n));
    return pcm;
}

// What the tone must decode to: its G.711 round trip under that law.
std::vector<int16_t> RoundTrip(uint8_t nCodec, const std::vector<int16_t> &tone)
{
    std::vector<uint8_t> bytes(tone.size());
    if (nCodec == CODEC_PCMA)
        EncodeAudioPCMA(tone.data(), static_cast<int>(tone.size()), bytes.data());
    else
        EncodeAudioPCMU(tone.data(), static_cast<int>(tone.size()), bytes.data());
    return Decode(nCodec, bytes);
}

class CapturePulseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Before anything of this process speaks to a sound server.
        s_pServer = std::make_unique<zrtest::PulseServer>("zr_capture");
        s_bStarted = s_pServer->Start();
        ZRWaveSetBackend(zrtest::ServerWaveBackend());
    }
    static void TearDownTestSuite()
    {
        ZRWaveSetBackend(nullptr);
        s_pServer.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_bStarted) << s_pServer->Error() << "\n" << s_pServer->Log();
        m_tonePath = s_pServer->Dir() + "/tone.raw";
        std::ofstream(m_tonePath, std::ios::binary)
            .write(reinterpret_cast<const char *>(m_tone.data()), static_cast<std::streamsize>(2 * m_tone.size()));
        m_pCapture = static_cast<IAudioCap *>(ZRAudioGetInterface("IZRAudioCapture"));
        ASSERT_NE(m_pCapture, nullptr);
        ASSERT_EQ(m_pCapture->Attach(&m_sink, PacketSink::Handler()), 0);
    }

    void TearDown() override
    {
        if (m_pCapture) {
            EXPECT_EQ(m_pCapture->Release(), 0);
        }
        EXPECT_EQ(g_pAudioCap, nullptr);
    }

    // Waits until `n` packets of `nCodec` have come in since the last call, the packets of
    // another codec not counted.
    bool WaitForPackets(uint8_t nCodec, size_t n)
    {
        size_t nSeen = 0;
        while (nSeen < n) {
            if (!m_sink.WaitForCount(1))
                return false;
            for (const SeenPacket &packet : m_sink.Take())
                nSeen += packet.nCodec == nCodec ? 1 : 0;
        }
        return true;
    }

    // Plays `nSamples` of raw sound from `path` into the null sink while capture records;
    // returns the payloads recorded from the start of playback until 0.5 s after its end.
    std::vector<uint8_t> RecordPlayed(const std::string &path, size_t nSamples, uint8_t nCodec)
    {
        m_sink.Take();
        const int nStatus = s_pServer->RunClient({"pacat", "--playback", "--raw", "--format=s16le", "--rate=8000",
                                                  "--channels=1", "--device=" + s_pServer->SinkName(), path});
        EXPECT_EQ(nStatus, 0) << "pacat failed";
        // The tail of the sound is still in the server's and the device's buffers: wait for
        // about 0.5 s more of packets, 480 samples each.
        std::vector<SeenPacket> packets = m_sink.Take();
        while (packets.size() < nSamples / 480 + 9) {
            if (!m_sink.WaitForCount(1))
                break;
            for (SeenPacket &packet : m_sink.Take())
                packets.push_back(std::move(packet));
        }
        std::vector<uint8_t> bytes;
        for (const SeenPacket &packet : packets) {
            EXPECT_EQ(packet.nCodec, nCodec);
            EXPECT_EQ(packet.nLength, 480u);
            bytes.insert(bytes.end(), packet.payload.begin(), packet.payload.end());
        }
        return bytes;
    }

    std::vector<int16_t> RecordTone(uint8_t nCodec)
    {
        return Decode(nCodec, RecordPlayed(m_tonePath, m_tone.size(), nCodec));
    }

    // The tone's round trip appears in the recording, whole and bit for bit; through a server
    // that resamples, whole and alike window by window, nothing lost or repeated.
    void ExpectToneIn(uint8_t nCodec, const std::vector<int16_t> &recorded)
    {
        const std::vector<int16_t> want = RoundTrip(nCodec, m_tone);
        ASSERT_GE(recorded.size(), want.size());
        if (!s_pServer->BitExact()) {
            const zrtest::SoundMatch match = zrtest::MatchSound(recorded, want);
            EXPECT_TRUE(zrtest::HeardWhole(match))
                << "the tone, through " << s_pServer->ServerName() << ": " << match.Describe();
            return;
        }
        for (size_t offset = 0; offset + want.size() <= recorded.size(); ++offset) {
            if (std::equal(want.begin(), want.end(), recorded.begin() + static_cast<std::ptrdiff_t>(offset)))
                return;
        }
        ADD_FAILURE() << "the tone does not appear bit-exact in " << recorded.size() << " recorded samples";
    }

    static std::unique_ptr<zrtest::PulseServer> s_pServer;
    static bool s_bStarted;

    const std::vector<int16_t> m_tone = MakeTone();
    std::string m_tonePath;
    PacketSink m_sink;
    IAudioCap *m_pCapture = nullptr;
};

std::unique_ptr<zrtest::PulseServer> CapturePulseTest::s_pServer;
bool CapturePulseTest::s_bStarted = false;

TEST_F(CapturePulseTest, APlayedToneArrivesAsALawAndMuLawPacketsThatDecodeToItBitExact)
{
    // Capture opens the server's default source by itself and sends A-law from the start.
    ASSERT_TRUE(WaitForPackets(CODEC_PCMA, 2));
    ExpectToneIn(CODEC_PCMA, RecordTone(CODEC_PCMA));

    m_pCapture->SetCodec(CODEC_PCMU);
    ASSERT_TRUE(WaitForPackets(CODEC_PCMU, 2));
    ExpectToneIn(CODEC_PCMU, RecordTone(CODEC_PCMU));
}

TEST_F(CapturePulseTest, CaptureClosesWhenTheServerDiesAndReopensByItselfWhenItIsBack)
{
    ASSERT_TRUE(WaitForPackets(CODEC_PCMA, 2));
    {
        CPrintLines lines;
        s_pServer->Kill();
        // The device's close message, and the backend's reports of the outage once the capture
        // thread's retries are refused (the ALSA backend's also of the device lost).
        ASSERT_TRUE(lines.WaitForCount(1));
        for (const std::string &line : lines.Lines())
            EXPECT_TRUE(line.find("====>(Func = IAudioCap::OnThread, line = 66)") != std::string::npos ||
                        line.starts_with("ZRAudio: no sound server reachable (") ||
                        line.starts_with("ZRAudio: ALSA capture device \"default\" "))
                << line;
        m_sink.Take();

        ASSERT_TRUE(s_pServer->Start()) << s_pServer->Error();
    }
    // No host call: the capture thread's retries find the server again.
    ASSERT_TRUE(WaitForPackets(CODEC_PCMA, 3));
    ExpectToneIn(CODEC_PCMA, RecordTone(CODEC_PCMA));
}

// The other way round from the playback tests: speech played into the server, captured as
// A-law by the module and decoded by FFmpeg, is what was played.
TEST_F(CapturePulseTest, SpeechCapturedAsALawDecodesWithFfmpegToWhatWasPlayed)
{
    if (!s_pServer->BitExact())
        GTEST_SKIP() << s_pServer->ServerName() << " resamples through its 48 kHz graph, so what is captured is no "
                     "exact image of what was played; the tone test follows the sound through resampling";
    const std::string dir = s_pServer->Dir();
    std::vector<int16_t> speech;
    std::string error;
    ASSERT_TRUE(zrtest::MakeSpeech(*s_pServer, dir + "/speech.raw", speech, error)) << error;
    ASSERT_TRUE(WaitForPackets(CODEC_PCMA, 2));
    zrtest::WriteFileBytes(dir + "/captured.al", RecordPlayed(dir + "/speech.raw", speech.size(), CODEC_PCMA));
    ASSERT_TRUE(zrtest::RunFfmpeg(*s_pServer, {"-f", "alaw", "-ar", "8000", "-ac", "1", "-i", dir + "/captured.al",
                                               "-f", "s16le", dir + "/captured.raw"}));
    const zrtest::Alignment alignment = zrtest::Align(zrtest::ReadSamples(dir + "/captured.raw"), speech);
    std::cout << "captured A-law decoded by FFmpeg against the speech played, " << speech.size()
              << " samples: correlation " << alignment.correlation << "\n";
    EXPECT_GE(alignment.correlation, 0.999);
}

// A capture that opens its device while sound plays sends that sound from its very first
// packet: nothing of an earlier recording, nothing the buffers held before.
TEST_F(CapturePulseTest, TheFirstPacketOfANewlyOpenedDeviceCarriesWhatIsPlaying)
{
    if (!s_pServer->BitExact())
        GTEST_SKIP() << s_pServer->ServerName() << " resamples through its 48 kHz graph, so no packet is a stretch of "
                     "the sweep sample for sample";
    EXPECT_EQ(m_pCapture->Release(), 0);
    m_pCapture = nullptr;
    const std::vector<int16_t> sweep = MakeTone(4 * 8000);
    const std::string path = s_pServer->Dir() + "/sweep.raw";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(sweep.data()), static_cast<std::streamsize>(2 * sweep.size()));
    zrtest::MonitorRecorder monitor(s_pServer->MonitorName(), s_pServer->Dir() + "/monitor.raw");
    ASSERT_TRUE(monitor.Start());
    // A jthread: joined also when an assertion below returns early.
    std::jthread player([&] {
        s_pServer->RunClient({"pacat", "--playback", "--raw", "--format=s16le", "--rate=8000", "--channels=1",
                              "--device=" + s_pServer->SinkName(), path});
    });
    // The capture opens once the sweep is heard at the monitor.
    EXPECT_TRUE(WaitUntil([&] {
        for (int16_t s : monitor.Samples())
            if (s != 0)
                return true;
        return false;
    }));
    m_pCapture = static_cast<IAudioCap *>(ZRAudioGetInterface("IZRAudioCapture"));
    ASSERT_NE(m_pCapture, nullptr);
    ASSERT_EQ(m_pCapture->Attach(&m_sink, PacketSink::Handler()), 0);
    ASSERT_TRUE(m_sink.WaitForCount(1));
    const SeenPacket first = m_sink.Take().front();
    player.join();

    const std::vector<int16_t> heard = Decode(CODEC_PCMA, first.payload);
    const std::vector<int16_t> played = RoundTrip(CODEC_PCMA, sweep);
    ASSERT_EQ(heard.size(), 480u);
    EXPECT_NE(std::search(played.begin(), played.end(), heard.begin(), heard.end()), played.end())
        << "the first packet is not a stretch of the sweep that was playing";
}

} // namespace

// A host that starts before its session's sound server: the capture thread's opens fail
// quietly meanwhile (one report of the outage, no close message, which would make it write its
// close line on every retry, every 10 ms), and it records once the server is up.
TEST(CaptureBeforeAnyServer, RecordsOnceTheServerStartsAndWritesOneLineMeanwhile)
{
    zrtest::PulseServer server("zr_capture_late"); // started only later
    ZRWaveSetBackend("pulse");
    CPrintLines lines;
    auto *pCapture = static_cast<IAudioCap *>(ZRAudioGetInterface("IZRAudioCapture"));
    ASSERT_NE(pCapture, nullptr);
    PacketSink sink;
    ASSERT_EQ(pCapture->Attach(&sink, PacketSink::Handler()), 0);
    // Some thirty of the capture thread's retries.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool bStarted = server.Start();
    const bool bRecorded = bStarted && sink.WaitForCount(3);
    EXPECT_EQ(pCapture->Release(), 0);
    ZRWaveSetBackend(nullptr);
    ASSERT_TRUE(bStarted) << server.Error();
    EXPECT_TRUE(bRecorded);
    std::string written;
    for (const std::string &line : lines.Lines())
        written += line;
    EXPECT_TRUE(written.starts_with("ZRAudio: no sound server reachable (")) << written;
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
}
