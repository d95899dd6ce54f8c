// The playback object through the sound-server backend against a real PulseAudio server of
// the test's own. Its null sink runs at the module's format, so at full volume the monitor gives
// back exactly the samples played; parec records it. Packets are handed in at the rate they
// play, as a host receiving a live stream does.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PlaybackServerFixture.h"
#include "testkit/MonitorRecorder.h"
#include "testkit/PacketPacer.h"
#include "testkit/PeerAudio.h"
#include "testkit/SoundMatch.h"

using namespace playback_test;
using zrtest::FindRun;
using zrtest::MonitorRecorder;
using zrtest::ToneEnergy;

namespace {

void *const A = Source(0xA);
void *const B = Source(0xB);

// Packets handed in at once before the paced ones: the device then holds about this many
// buffers, so a late host thread does not let it run dry.
constexpr size_t kHeadStart = 3;

class PlaybackThroughTheSoundServer : public PlaybackOnAServer {
protected:
    void StartPlaying(void *pSource)
    {
        ASSERT_EQ(m_play->Start(pSource, 0), 0);
        ASSERT_TRUE(WaitUntil([&] { return DeviceOpen(*m_play); }));
    }

    // Hands in the packets of `pSource` at the packet rate after the head start, and returns
    // the results of InputData.
    std::vector<int> Feed(void *pSource, const std::vector<PacketPtr> &packets, size_t nHeadStart = kHeadStart)
    {
        std::vector<int> results;
        zrtest::CPacketPacer pacer(nHeadStart);
        for (size_t i = 0; i < packets.size(); ++i) {
            pacer.WaitTurn();
            results.push_back(m_play->InputData(pSource, packets[i].get()));
        }
        return results;
    }
};

// One 60 ms packet of each codec: its chunk size.
uint32_t ChunkOf(uint16_t nCodec) { return nCodec == CODEC_PCM ? 960 : nCodec == CODEC_G726 ? 240 : 480; }

class CodecsThroughTheServer : public PlaybackThroughTheSoundServer, public ::testing::WithParamInterface<uint16_t> {};

// A click of a few loud samples at the start of an otherwise silent packet, in `nCodec`.
std::vector<uint8_t> ClickPacket(uint16_t nCodec)
{
    std::vector<int16_t> samples(480, 0);
    for (size_t i = 0; i < 8; ++i)
        samples[i] = static_cast<int16_t>(i % 2 ? -20000 : 20000);
    std::vector<uint8_t> bytes(ChunkOf(nCodec));
    G726State encoder{};
    InitializeG726(&encoder, 32000);
    switch (nCodec) {
    case CODEC_PCMA:
        EncodeAudioPCMA(samples.data(), 480, bytes.data());
        break;
    case CODEC_PCMU:
        EncodeAudioPCMU(samples.data(), 480, bytes.data());
        break;
    case CODEC_PCM:
        memcpy(bytes.data(), samples.data(), bytes.size());
        break;
    default:
        EncodeG726(&encoder, bytes.data(), samples.data(), 480);
        break;
    }
    return bytes;
}

// The host starts its source and hands in its first packet at once, as a talker does, without
// any way to know whether the device is open yet: the click in that packet is heard, and every
// packet after it follows without a gap.
TEST_P(CodecsThroughTheServer, TheFirstPacketAfterStartAndEveryOneAfterItComeOutOfTheMonitor)
{
    const uint16_t nCodec = GetParam();
    MonitorRecorder recorder(m_server.MonitorName(), RecordingPath("codec"));
    ASSERT_TRUE(recorder.Start());

    G726State g726{};
    InitializeG726(&g726, 32000);
    std::vector<PacketPtr> packets;
    std::vector<int16_t> expected;
    for (uint32_t i = 0; i < 20; ++i) {
        std::vector<uint8_t> bytes = i == 0 ? ClickPacket(nCodec) : Payload(ChunkOf(nCodec), 100 + i);
        std::vector<int16_t> samples = DecodeChunk(nCodec, bytes.data(), g726);
        expected.insert(expected.end(), samples.begin(), samples.end());
        packets.push_back(MakePacket(nCodec, bytes));
    }
    ASSERT_EQ(m_play->Start(A, 0), 0);
    for (int nResult : Feed(A, packets))
        EXPECT_EQ(nResult, 0);

    // Sample for sample, looking past the silence of a server that ran dry on a loaded machine.
    zrtest::PiecewiseMatch match;
    auto cameBack = [&] {
        if (!m_server.BitExact())
            return CameBack(recorder.Samples(), expected);
        // Every sample in order with only silence put in: more than the pieces' correlation
        // tells, which a piece that the silence cut into lowers.
        match = zrtest::MatchPiecewise(recorder.Samples(), expected);
        return match.exact;
    };
    EXPECT_TRUE(WaitUntil(cameBack, std::chrono::milliseconds(20)))
        << "the " << expected.size() << " samples, click first, never came back whole; "
        << (m_server.BitExact() ? match.Describe() : zrtest::MatchSound(recorder.Samples(), expected).Describe());
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecsThroughTheServer,
                         ::testing::Values(CODEC_PCMA, CODEC_PCMU, CODEC_PCM, CODEC_G726),
                         [](const ::testing::TestParamInfo<uint16_t> &info) {
                             switch (info.param) {
                             case CODEC_PCMA:
                                 return std::string("ALaw");
                             case CODEC_PCMU:
                                 return std::string("MuLaw");
                             case CODEC_PCM:
                                 return std::string("Pcm");
                             default:
                                 return std::string("G726");
                             }
                         });

// A source that sends a steady tone, packet after packet, in PCM.
class ToneSource {
public:
    explicit ToneSource(double hz) : m_dHz(hz) {}
    std::vector<PacketPtr> Next(size_t nPackets)
    {
        std::vector<PacketPtr> packets;
        for (size_t p = 0; p < nPackets; ++p) {
            std::vector<uint8_t> bytes(960);
            for (size_t i = 0; i < 480; ++i, ++m_nSample) {
                auto v = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * m_dHz * static_cast<double>(m_nSample) / 8000.0));
                bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
                bytes[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
            }
            packets.push_back(MakePacket(CODEC_PCM, bytes));
        }
        return packets;
    }

private:
    double m_dHz;
    uint64_t m_nSample = 0;
};

// Labels each 60 ms of the recording by the tone it carries ('-' for silence or a mix) and
// joins equal labels: the order in which the tones were heard, with how long each lasted.
std::vector<std::pair<char, int>> TonesHeard(const std::vector<int16_t> &recorded, double hzA, double hzB)
{
    std::vector<std::pair<char, int>> heard;
    for (size_t i = 0; i + 480 <= recorded.size(); i += 480) {
        double a = ToneEnergy(&recorded[i], 480, hzA), b = ToneEnergy(&recorded[i], 480, hzB);
        char label = a > 1e8 && a > 20 * b ? 'A' : b > 1e8 && b > 20 * a ? 'B' : '-';
        if (label == '-')
            continue;
        if (heard.empty() || heard.back().first != label)
            heard.push_back({label, 0});
        ++heard.back().second;
    }
    return heard;
}

TEST_F(PlaybackThroughTheSoundServer, ANewerSourceReplacesTheOlderOneWhichReturnsWhenItStops)
{
    MonitorRecorder recorder(m_server.MonitorName(), RecordingPath("preempt"));
    ASSERT_TRUE(recorder.Start());
    ToneSource toneA(500), toneB(1300);
    StartPlaying(A);
    for (int nResult : Feed(A, toneA.Next(12)))
        EXPECT_EQ(nResult, 0);

    m_play->Start(B, 0);
    // Both keep sending; only the newer one is heard.
    std::vector<PacketPtr> fromA = toneA.Next(12), fromB = toneB.Next(12);
    zrtest::CPacketPacer pacer(kHeadStart);
    for (size_t i = 0; i < fromB.size(); ++i) {
        pacer.WaitTurn();
        EXPECT_EQ(m_play->InputData(B, fromB[i].get()), 0);
        EXPECT_EQ(m_play->InputData(A, fromA[i].get()), ERR_NOT_READY);
    }

    m_play->Stop(B);
    for (int nResult : Feed(A, toneA.Next(12)))
        EXPECT_EQ(nResult, 0);

    std::vector<std::pair<char, int>> heard;
    // The last tone needs its time to play out before the recording shows it whole.
    EXPECT_TRUE(WaitUntil(
        [&] {
            heard = TonesHeard(recorder.Samples(), 500, 1300);
            return heard.size() == 3 && heard[2].second >= 8;
        },
        std::chrono::milliseconds(20)));
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].first, 'A');
    EXPECT_EQ(heard[1].first, 'B');
    EXPECT_EQ(heard[2].first, 'A');
    EXPECT_GE(heard[0].second, 8);
    EXPECT_GE(heard[1].second, 8);
}

TEST_F(PlaybackThroughTheSoundServer, PlaybackResumesByItselfAfterTheServerIsKilledAndRestarted)
{
    StartPlaying(A);
    uint32_t nSeed = 1000;
    auto nextPackets = [&](size_t n) {
        std::vector<PacketPtr> packets;
        for (size_t i = 0; i < n; ++i)
            packets.push_back(MakePacket(CODEC_PCM, Payload(960, nSeed++)));
        return packets;
    };
    for (int nResult : Feed(A, nextPackets(8)))
        EXPECT_EQ(nResult, 0);

    m_server.Kill();
    // The host goes on sending while the server is away.
    for (int nResult : Feed(A, nextPackets(5), 0))
        EXPECT_EQ(nResult, 0);
    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    MonitorRecorder recorder(m_server.MonitorName(), RecordingPath("restart"));
    ASSERT_TRUE(recorder.Start());

    // Without any call by the host, the samples of five packets in a row come back whole
    // within a bounded time of streaming.
    std::vector<std::vector<int16_t>> sent;
    zrtest::CPacketPacer pacer(1);
    bool bResumed = false;
    G726State unused{};
    for (size_t i = 0; i < 150 && !bResumed; ++i) {
        pacer.WaitTurn();
        std::vector<uint8_t> bytes = Payload(960, nSeed++);
        sent.push_back(DecodeChunk(CODEC_PCM, bytes.data(), unused));
        EXPECT_EQ(m_play->InputData(A, MakePacket(CODEC_PCM, bytes).get()), 0);
        if (sent.size() >= 8) {
            std::vector<int16_t> run;
            for (size_t k = sent.size() - 8; k < sent.size() - 3; ++k)
                run.insert(run.end(), sent[k].begin(), sent[k].end());
            bResumed = CameBack(recorder.Samples(), run);
        }
    }
    EXPECT_TRUE(bResumed) << "nothing played came back after the restart";
    EXPECT_TRUE(m_play->IsRunning());
}

// Streams that FFmpeg made of speech, played through the module, against FFmpeg's own decode.
struct PeerCase {
    const char *name;
    uint16_t nCodec;
    std::vector<std::string> encode; // FFmpeg's output options
    std::vector<std::string> decode; // FFmpeg's input options for the stream
    uint8_t nSilence;                // fills up the last packet
    bool bBitExact;                  // G.711 is exact; G.726 decoders may round differently
};

class PeerStreamsThroughTheServer : public PlaybackThroughTheSoundServer,
                                    public ::testing::WithParamInterface<PeerCase> {};

TEST_P(PeerStreamsThroughTheServer, SpeechEncodedByFfmpegPlaysAsFfmpegDecodesItOverTheWholeStream)
{
    if (!m_server.BitExact())
        GTEST_SKIP() << m_server.ServerName() << " resamples through its 48 kHz graph, so the monitor is no exact "
                     "image of the decode; the tests that follow the sound through resampling cover playing";
    const PeerCase &c = GetParam();
    const std::string dir = m_server.Dir();
    std::vector<int16_t> speech;
    std::string error;
    ASSERT_TRUE(zrtest::MakeSpeech(m_server, dir + "/speech.raw", speech, error)) << error;
    std::vector<std::string> encode = {"-f", "s16le", "-ar", "8000", "-ac", "1", "-i", dir + "/speech.raw"};
    encode.insert(encode.end(), c.encode.begin(), c.encode.end());
    encode.push_back(dir + "/stream.bin");
    ASSERT_TRUE(zrtest::RunFfmpeg(m_server, encode)) << "FFmpeg did not encode " << c.name;
    std::vector<std::string> decode = c.decode;
    decode.insert(decode.end(), {"-i", dir + "/stream.bin", "-f", "s16le", dir + "/reference.raw"});
    ASSERT_TRUE(zrtest::RunFfmpeg(m_server, decode)) << "FFmpeg did not decode " << c.name;
    const std::vector<uint8_t> stream = zrtest::ReadFileBytes(dir + "/stream.bin");
    const std::vector<int16_t> reference = zrtest::ReadSamples(dir + "/reference.raw");
    ASSERT_GT(reference.size(), 8000u);

    // G.726 decoders may round differently: ours is held to FFmpeg's by correlation here, on
    // the two decodes alone, and what plays to its own decode below.
    std::vector<PacketPtr> packets;
    std::vector<int16_t> decoded;
    G726State g726{};
    InitializeG726(&g726, 32000);
    const uint32_t nChunk = ChunkOf(c.nCodec);
    for (size_t nOffset = 0; nOffset < stream.size(); nOffset += nChunk) {
        std::vector<uint8_t> bytes(nChunk, c.nSilence);
        std::copy(stream.begin() + static_cast<long>(nOffset),
                  stream.begin() + static_cast<long>(std::min<size_t>(stream.size(), nOffset + nChunk)), bytes.begin());
        packets.push_back(MakePacket(c.nCodec, bytes));
        const std::vector<int16_t> samples = DecodeChunk(c.nCodec, bytes.data(), g726);
        decoded.insert(decoded.end(), samples.begin(), samples.end());
    }
    const std::vector<int16_t> &expected = c.bBitExact ? reference : decoded;
    if (!c.bBitExact) {
        const zrtest::PiecewiseMatch decoders = zrtest::MatchPiecewise(decoded, reference);
        EXPECT_GE(decoders.correlation, 0.999) << "our decode against FFmpeg's: " << decoders.Describe();
    }
    MonitorRecorder recorder(m_server.MonitorName(), RecordingPath("peer"));
    ASSERT_TRUE(recorder.Start());
    ASSERT_EQ(m_play->Start(A, 0), 0);
    for (int nResult : Feed(A, packets))
        EXPECT_EQ(nResult, 0);

    // A loaded machine may let the server run dry for a moment: the silence that inserts is
    // looked past; sound missing, repeated or garbled is not. Every sample in order, however
    // many times it ran dry: correlating pieces lost its way once it had run dry 192 times in
    // 5 s under AddressSanitizer with every core busy.
    zrtest::PiecewiseMatch match;
    EXPECT_TRUE(WaitUntil(
        [&] {
            match = zrtest::MatchPiecewise(recorder.Samples(), expected);
            return match.exact;
        },
        std::chrono::milliseconds(200)))
        << match.Describe() << " over " << expected.size() << " samples";
    std::cout << c.name << ": " << match.Describe() << " over " << expected.size() << " samples\n";
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, PeerStreamsThroughTheServer,
    ::testing::Values(PeerCase{"ALaw", CODEC_PCMA, {"-c:a", "pcm_alaw", "-f", "alaw"},
                               {"-f", "alaw", "-ar", "8000", "-ac", "1"}, 0xD5, true},
                      PeerCase{"MuLaw", CODEC_PCMU, {"-c:a", "pcm_mulaw", "-f", "mulaw"},
                               {"-f", "mulaw", "-ar", "8000", "-ac", "1"}, 0xFF, true},
                      // RFC 3551's order: the first sample in the low nibble of each byte.
                      PeerCase{"G726", CODEC_G726, {"-c:a", "adpcm_g726le", "-b:a", "32k", "-f", "g726le"},
                               {"-f", "g726le", "-ar", "8000", "-code_size", "4"}, 0x00, false}),
    [](const ::testing::TestParamInfo<PeerCase> &info) { return std::string(info.param.name); });

} // namespace
