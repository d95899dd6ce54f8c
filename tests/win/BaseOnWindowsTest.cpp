// The base library's parts that differ on Windows or that nothing else checks there: the WAV
// converter's stand-in, and G.711 without its Linux oracle (spandsp), by its own properties.
#include <stdint.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "ZRCodec.h"
#include "ZRTypes.h"

namespace {

TEST(ConvertWav2Mp3OnWindows, ReportsNotSupportedAndLeavesTheDestinationAlone)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zr-convert-stand-in";
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "in.wav").string();
    const std::string mp3 = (dir / "out.mp3").string();
    std::ofstream(wav, std::ios::binary) << "RIFF";
    std::ofstream(mp3, std::ios::binary) << "older";

    EXPECT_EQ(ConvertWav2Mp3(wav.c_str(), mp3.c_str(), 7), ERR_NOT_SUPPORTED);
    std::ifstream file(mp3, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "older");
    file.close();
    std::filesystem::remove_all(dir);
}

struct Law {
    const char *name;
    int (*encode)(const int16_t *, int, uint8_t *);
    int (*decode)(const uint8_t *, int, int16_t *);
    uint8_t negativeZero; // the one code that decodes to 0 but is not what 0 encodes to
    // The Recommendation's decoded values of three codes: the largest positive, the largest
    // negative and the smallest positive magnitude.
    struct Anchor {
        uint8_t code;
        int16_t value;
    } anchors[3];
};

const Law kLaws[] = {
    {"Alaw", EncodeAudioPCMA, DecodeAudioPCMA, 0, {{0xAA, 32256}, {0x2A, -32256}, {0xD5, 8}}},
    {"Ulaw", EncodeAudioPCMU, DecodeAudioPCMU, 0x7F, {{0x80, 32124}, {0x00, -32124}, {0xFE, 8}}},
};

class G711OnWindows : public testing::TestWithParam<Law> {};

TEST_P(G711OnWindows, EveryCodeSurvivesDecodingAndEncodingAgain)
{
    const Law &law = GetParam();
    uint8_t codes[256];
    for (int i = 0; i < 256; ++i)
        codes[i] = static_cast<uint8_t>(i);
    int16_t pcm[256];
    uint8_t again[256];
    ASSERT_EQ(law.decode(codes, 256, pcm), 256);
    ASSERT_EQ(law.encode(pcm, 256, again), 256);
    for (int i = 0; i < 256; ++i) {
        if (law.negativeZero && i == law.negativeZero)
            EXPECT_EQ(pcm[i], 0);
        else
            EXPECT_EQ(again[i], codes[i]) << "code " << i << " decodes to " << pcm[i];
    }
    for (const Law::Anchor &anchor : law.anchors)
        EXPECT_EQ(pcm[anchor.code], anchor.value) << "code " << int(anchor.code);
}

INSTANTIATE_TEST_SUITE_P(Laws, G711OnWindows, testing::ValuesIn(kLaws),
                         [](const testing::TestParamInfo<Law> &info) { return std::string(info.param.name); });

} // namespace
