// G.711 against spandsp's, exhaustively: every 16-bit input and every code.
#include <stdint.h>

#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "ZRBase/ZRCodec.h"

// Last: spandsp's telephony.h redefines names of the maths library.
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>

namespace {

// Compares the library's A-law and µ-law converters with spandsp's, one law per test instance.
// kLaws pairs the library's functions with the spandsp mode for the same law, and the fixture
// holds a spandsp state in that mode for the length of a test. The matching tests feed one buffer
// to both sides, then compare the returned counts and the output element by element.
struct Law {
    const char *name;
    int spandspMode;
    // Input, count, output: g711_encode and g711_decode take the output before the input, so the
    // buffers change places between the paired calls below.
    int (*encode)(const int16_t *, int, uint8_t *);
    int (*decode)(const uint8_t *, int, int16_t *);
};

const Law kLaws[] = {
    {"Alaw", G711_ALAW, EncodeAudioPCMA, DecodeAudioPCMA},
    {"Ulaw", G711_ULAW, EncodeAudioPCMU, DecodeAudioPCMU},
};

void PrintTo(const Law &law, std::ostream *os)
{
    *os << law.name;
}

class G711 : public testing::TestWithParam<Law> {
protected:
    void SetUp() override { m_pRef = g711_init(nullptr, GetParam().spandspMode); }
    void TearDown() override { g711_free(m_pRef); }
    g711_state_t *m_pRef = nullptr;
};

TEST_P(G711, EncodingMatchesSpandspForEveryInput)
{
    std::vector<int16_t> pcm(65536);
    // The counter is an int because an int16_t could never reach 65536. Index 0 holds -32768 and
    // index 65535 holds 32767.
    for (int i = 0; i < 65536; ++i)
        pcm[i] = static_cast<int16_t>(i - 32768);
    std::vector<uint8_t> ours(pcm.size()), theirs(pcm.size());
    ASSERT_EQ(GetParam().encode(pcm.data(), 65536, ours.data()), 65536);
    ASSERT_EQ(g711_encode(m_pRef, theirs.data(), pcm.data(), 65536), 65536);
    for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(ours[i], theirs[i]) << "input " << pcm[i];
}

TEST_P(G711, DecodingMatchesSpandspForEveryCode)
{
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[i] = static_cast<uint8_t>(i);
    std::vector<int16_t> ours(256), theirs(256);
    ASSERT_EQ(GetParam().decode(codes.data(), 256, ours.data()), 256);
    ASSERT_EQ(g711_decode(m_pRef, theirs.data(), codes.data(), 256), 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(ours[i], theirs[i]) << "code " << i;
}

TEST_P(G711, NullBuffersAndEmptyCountsProduceNothing)
{
    int16_t pcm[4] = {1, 2, 3, 4};
    uint8_t codes[4] = {0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(GetParam().encode(nullptr, 4, codes), 0);
    EXPECT_EQ(GetParam().encode(pcm, 4, nullptr), 0);
    EXPECT_EQ(GetParam().encode(pcm, 0, codes), 0);
    EXPECT_EQ(GetParam().encode(pcm, -1, codes), 0);
    EXPECT_EQ(GetParam().decode(nullptr, 4, pcm), 0);
    EXPECT_EQ(GetParam().decode(codes, 4, nullptr), 0);
    EXPECT_EQ(GetParam().decode(codes, -1, pcm), 0);
    // A refused call must also leave its output alone, which the first element of each buffer
    // shows.
    EXPECT_EQ(codes[0], 0x55);
    EXPECT_EQ(pcm[0], 1);
}

INSTANTIATE_TEST_SUITE_P(Laws, G711, testing::ValuesIn(kLaws),
                         [](const testing::TestParamInfo<Law> &info) { return info.param.name; });

} // namespace
