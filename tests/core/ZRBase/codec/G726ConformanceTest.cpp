// The ITU-T G.726 conformance sequences at 32 kbit/s, one row per sequence: the encoder from
// A-law and µ-law input, and the decoder to A-law and µ-law output (synchronous coding
// adjustment included), each from the reset state. The sequences are in tests/data/itu-g726
// (see its README).
#include <stdint.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "G726Internal.h"

namespace {

using zrcodec::G711Law;

std::filesystem::path SequenceDir()
{
    const char *source = getenv("ZR_SOURCE_DIR");
    return std::filesystem::path(source ? source : ZR_DEFAULT_SOURCE_DIR) / "tests" / "data" / "itu-g726";
}

// A sequence is 16-bit little-endian words, one code word or log-PCM byte each, in the low bits.
std::vector<uint8_t> ReadSequence(const std::string &name)
{
    std::ifstream file(SequenceDir() / name, std::ios::binary);
    std::vector<uint8_t> values;
    char word[2];
    while (file.read(word, 2))
        values.push_back(static_cast<uint8_t>(word[0]));
    EXPECT_FALSE(values.empty()) << "cannot read " << (SequenceDir() / name);
    return values;
}

enum class Direction { Encode, Decode };

struct Row {
    const char *input;
    Direction direction;
    G711Law law; // of the encoder's input or the decoder's output
    const char *expected;
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.input << " -> " << row.expected;
}

// Which output goes with which input is the README's table.
const Row kRows[] = {
    {"nrm.a", Direction::Encode, G711Law::Alaw, "rn32fa.i"},
    {"nrm.m", Direction::Encode, G711Law::Ulaw, "rn32fm.i"},
    {"ovr.a", Direction::Encode, G711Law::Alaw, "rv32fa.i"},
    {"ovr.m", Direction::Encode, G711Law::Ulaw, "rv32fm.i"},
    {"rn32fa.i", Direction::Decode, G711Law::Alaw, "rn32fa.o"},
    {"rn32fa.i", Direction::Decode, G711Law::Ulaw, "rn32fx.o"},
    {"rn32fm.i", Direction::Decode, G711Law::Ulaw, "rn32fm.o"},
    {"rn32fm.i", Direction::Decode, G711Law::Alaw, "rn32fc.o"},
    {"rv32fa.i", Direction::Decode, G711Law::Alaw, "rv32fa.o"},
    {"rv32fa.i", Direction::Decode, G711Law::Ulaw, "rv32fx.o"},
    {"rv32fm.i", Direction::Decode, G711Law::Ulaw, "rv32fm.o"},
    {"rv32fm.i", Direction::Decode, G711Law::Alaw, "rv32fc.o"},
};

// Code words of a sequence, two to a byte with the first in the low four bits.
std::vector<uint8_t> Pack(const std::vector<uint8_t> &codes)
{
    std::vector<uint8_t> bytes(codes.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((codes[2 * i] & 0x0F) | (codes[2 * i + 1] << 4));
    return bytes;
}

std::vector<uint8_t> Unpack(const std::vector<uint8_t> &bytes)
{
    std::vector<uint8_t> codes;
    for (uint8_t b : bytes) {
        codes.push_back(b & 0x0F);
        codes.push_back(b >> 4);
    }
    return codes;
}

std::vector<uint8_t> RunRow(const Row &row, const std::vector<uint8_t> &input)
{
    G726State state{};
    EXPECT_EQ(InitializeG726(&state, 32000), 0);
    const int count = static_cast<int>(input.size());
    if (row.direction == Direction::Encode) {
        std::vector<uint8_t> bytes(input.size() / 2);
        EXPECT_EQ(zrcodec::EncodeG726FromLog(&state, bytes.data(), input.data(), count, row.law),
                  count / 2);
        return Unpack(bytes);
    }
    const std::vector<uint8_t> bytes = Pack(input);
    std::vector<uint8_t> logPcm(bytes.size() * 2);
    EXPECT_EQ(zrcodec::DecodeG726ToLog(&state, logPcm.data(), bytes.data(),
                                       static_cast<int>(bytes.size()), row.law),
              count);
    return logPcm;
}

class G726Conformance : public testing::TestWithParam<Row> {};

TEST_P(G726Conformance, SequenceIsReproducedExactly)
{
    const Row &row = GetParam();
    const std::vector<uint8_t> input = ReadSequence(row.input);
    const std::vector<uint8_t> expected = ReadSequence(row.expected);
    ASSERT_EQ(input.size(), expected.size());
    ASSERT_EQ(input.size() % 2, 0u);
    const std::vector<uint8_t> actual = RunRow(row, input);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(actual[i], expected[i])
            << row.input << " -> " << row.expected << ": first mismatch at index " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, G726Conformance, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) {
                             std::string name =
                                 std::string(info.param.input) + "_to_" + info.param.expected;
                             for (char &c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

} // namespace
