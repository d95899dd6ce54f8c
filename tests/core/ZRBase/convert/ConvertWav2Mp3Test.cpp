// Every WAV layout converts to a strictly constant-bitrate MP3 without tags that decodes to
// audio following its source.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "Mp3Frames.h"
#include "testkit/TempDir.h"
#include "testkit/TestAudio.h"
#include "ZRBase/ZRCodec.h"

namespace {

struct ConversionCase {
    const char *pszName;
    ZRWavLayout wav;
    int nQuality;
    // Expected output.
    int nRate;
    int nKbps;
    // The voice each output channel should carry (one entry for mono).
    std::vector<int> vecOutVoices;
};

// Names the case in failure messages, in place of its bytes.
void PrintTo(const ConversionCase &c, std::ostream *pOut)
{
    *pOut << c.pszName;
}

constexpr double kSeconds = 1.5;
// Encoder delay (576), decoder delay (529) and the resampler's filter, with room to spare.
constexpr int kMaxLag = 3000;

const ConversionCase kCases[] = {
    {"Mono8kPcm16", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, {0}, kSeconds, {}}, 7, 8000, 32, {0}},
    {"Mono16kPcm16", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, {0}, kSeconds, {}}, 7, 16000, 48, {0}},
    {"Stereo44kPcm16", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, {0, 1}, kSeconds, {}}, 7, 44100, 128, {0, 1}},
    {"Mono8kUnsigned8", {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, {0}, kSeconds, {}}, 7, 8000, 32, {0}},
    {"Mono16kPcm24", {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 16000, {0}, kSeconds, {}}, 0, 16000, 48, {0}},
    {"Stereo48kPcm32", {SF_FORMAT_WAV | SF_FORMAT_PCM_32, 48000, {1, 0}, kSeconds, {}}, 9, 48000, 128, {1, 0}},
    {"Mono44kFloat", {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, {0}, kSeconds, {}}, 7, 44100, 64, {0}},
    {"Mono8kALaw", {SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, {0}, kSeconds, {}}, 7, 8000, 32, {0}},
    {"Mono8kMuLaw", {SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, {1}, kSeconds, {}}, 7, 8000, 32, {1}},
    {"Mono8kImaAdpcm", {SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 8000, {0}, kSeconds, {}}, 7, 8000, 32, {0}},
    {"Mono22kExtensible", {SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 22050, {0}, kSeconds, {}}, 7, 22050, 56, {0}},
    // Rates that Layer III lacks: the next one up holds the whole band.
    {"Mono11000ResampledUp", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11000, {0}, kSeconds, {}}, 7, 11025, 40, {0}},
    {"Stereo96kResampledDown", {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, {0, 1}, kSeconds, {}}, 7, 48000, 128, {0, 1}},
    // Six channels in the WAVE speaker order (L R C LFE BL BR): each side keeps its voice.
    {"SixChannelsToStereo", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, {0, 1, -1, -1, 0, 1}, kSeconds, {}}, 7, 16000, 96, {0, 1}},
    // A named layout wins over the default order, which would take channel 3 for the LFE.
    {"QuadByChannelMap",
     {SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 8000, {0, 1, 0, 1}, kSeconds,
      {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT}},
     7, 8000, 64, {0, 1}},
};

class Wav2Mp3Conversion : public testing::TestWithParam<ConversionCase> {
protected:
    zrtest::CTempDir m_dir;
};

TEST_P(Wav2Mp3Conversion, ProducesAConstantBitrateMp3ThatDecodesToTheSource)
{
    const ConversionCase &c = GetParam();
    const std::string strWav = m_dir / "in.wav";
    const std::string strMp3 = m_dir / "out.mp3";
    ASSERT_TRUE(WriteWav(strWav, c.wav));

    ASSERT_EQ(ConvertWav2Mp3(strWav.c_str(), strMp3.c_str(), c.nQuality), 0);

    const ZRMp3Walk walk = WalkMp3(ReadFile(strMp3));
    ASSERT_EQ(walk.strError, "");
    EXPECT_GT(walk.nFrames, 10);
    EXPECT_TRUE(walk.bConstant);
    EXPECT_FALSE(walk.bTagFrame);
    EXPECT_EQ(walk.nKbps, c.nKbps);
    EXPECT_EQ(walk.nRate, c.nRate);
    const int nChannels = static_cast<int>(c.vecOutVoices.size());
    EXPECT_EQ(walk.bMono, nChannels == 1);

    std::vector<int16_t> vecPcm;
    ASSERT_TRUE(DecodeMp3(strMp3, vecPcm)) << "mpg123 cannot decode " << strMp3;
    for (int ch = 0; ch < nChannels; ++ch) {
        const int nVoice = c.vecOutVoices[ch];
        const std::vector<float> source = SpeechLike(nVoice, c.nRate, c.wav.fSeconds, MaxHzFor(c.wav.nRate));
        const std::vector<float> decoded = Channel(vecPcm, nChannels, ch);
        const ZRSimilarity sim = Compare(source, decoded, kMaxLag);
        std::printf("  %-24s ch%d  lag %4d  correlation %.4f  SNR %5.1f dB\n", c.pszName, ch, sim.nLag,
                    sim.fCorrelation, sim.fSnrDb);
        EXPECT_GT(sim.fCorrelation, 0.95) << "channel " << ch;
        EXPECT_TRUE(sim.bComplete) << "channel " << ch << ": the end of the source is missing";
        if (nChannels == 2) {
            // The other channel's voice must not have leaked in.
            const std::vector<float> other = SpeechLike(1 - nVoice, c.nRate, c.wav.fSeconds, MaxHzFor(c.wav.nRate));
            EXPECT_LT(std::abs(CorrelationAt(other, decoded, sim.nLag)), 0.3) << "channel " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, Wav2Mp3Conversion, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ConversionCase> &info) { return info.param.pszName; });

TEST(Wav2Mp3FloatInput, SamplesBeyondFullScaleOrNotANumberAreClippedNotFatal)
{
    zrtest::CTempDir dir;
    const std::string strWav = dir / "in.wav";
    const std::string strMp3 = dir / "out.mp3";
    std::vector<float> vecSamples = SpeechLike(0, 8000, 1.0, MaxHzFor(8000));
    const float kWild[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(), -1e30f};
    for (size_t i = 0; i < vecSamples.size(); i += 97)
        vecSamples[i] = kWild[(i / 97) % 5];
    ASSERT_TRUE(WriteFloatWav(strWav, 8000, vecSamples));

    ASSERT_EQ(ConvertWav2Mp3(strWav.c_str(), strMp3.c_str(), 7), 0);

    const ZRMp3Walk walk = WalkMp3(ReadFile(strMp3));
    EXPECT_EQ(walk.strError, "");
    EXPECT_EQ(walk.nKbps, 32);
    std::vector<int16_t> vecPcm;
    EXPECT_TRUE(DecodeMp3(strMp3, vecPcm));
}

} // namespace
