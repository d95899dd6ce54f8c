// G.726-32 against spandsp's on long streams, and the behaviour of the state and the counts.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/CodecSignals.h"
#include "G726Adpcm.h"
#include "ZRBase/ZRCodec.h"

// Last: spandsp's telephony.h redefines names of the maths library.
#include <spandsp/telephony.h>
#include <spandsp/g726.h>

namespace {

using codectest::SpeechLike;

// Two independent coders get the same stream and their outputs are compared: the library's coder
// takes it in uneven chunks with its state carried along, spandsp's takes it in one call from a
// new state. Encoded bytes must be equal, while decoded samples are judged with the help of a
// third, unsaturated decode that tells overload from a real mismatch. The remaining tests need no
// reference: they call the library directly and check return values, state words and buffers that
// must stay untouched. Counts follow one rule throughout, that a code byte stands for two samples.
constexpr size_t kSeconds = 8;
constexpr size_t kStreamSamples = kSeconds * codectest::kSampleRate;

// spandsp's coder in the same configuration: 16-bit linear samples, RFC 3551 packing.
class SpandspG726 {
public:
    // With a null first argument spandsp allocates the state itself, so the destructor has to free
    // it. The packing must agree with the library's, or every byte would have its two codes
    // swapped.
    SpandspG726() : m_pState(g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT)) {}
    ~SpandspG726() { g726_free(m_pState); }
    // A copy would free the same spandsp state a second time.
    SpandspG726(const SpandspG726 &) = delete;
    SpandspG726 &operator=(const SpandspG726 &) = delete;

    std::vector<int16_t> Decode(const std::vector<uint8_t> &codes)
    {
        std::vector<int16_t> pcm(codes.size() * 2);
        pcm.resize(g726_decode(m_pState, pcm.data(), codes.data(), static_cast<int>(codes.size())));
        return pcm;
    }
    std::vector<uint8_t> Encode(const std::vector<int16_t> &pcm)
    {
        // The extra byte leaves room for an odd last sample; the resize then cuts the buffer to
        // the count spandsp reports.
        std::vector<uint8_t> codes(pcm.size() / 2 + 1);
        codes.resize(g726_encode(m_pState, codes.data(), pcm.data(), static_cast<int>(pcm.size())));
        return codes;
    }

private:
    g726_state_t *m_pState;
};

G726State FreshState()
{
    G726State state{};
    EXPECT_EQ(InitializeG726(&state, 32000), 0);
    return state;
}

// Chunk sizes that vary, so that the state is carried across many calls as a player does.
std::vector<size_t> ChunkSizes(size_t total, uint64_t seed)
{
    codectest::Random rng(seed);
    std::vector<size_t> sizes;
    for (size_t done = 0; done < total;) {
        // Each size is 1 to 300, cut to what is left, so the sizes add up to exactly `total`. With
        // 500 to go, a draw of 300 leaves at most 200 for the next one.
        const size_t n = std::min<size_t>(total - done, 1 + rng.Next() % 300);
        sizes.push_back(n);
        done += n;
    }
    return sizes;
}

// Chunks are counted in code bytes, so the sample offset is twice the byte offset: with 300 bytes
// done, a chunk of 50 fills samples 600 to 699. The length doubles as the seed, which makes a
// failure repeatable.
std::vector<int16_t> DecodeInChunks(const std::vector<uint8_t> &codes)
{
    G726State state = FreshState();
    std::vector<int16_t> pcm(codes.size() * 2);
    size_t done = 0;
    for (size_t n : ChunkSizes(codes.size(), codes.size())) {
        EXPECT_EQ(
            DecodeG726(&state, pcm.data() + 2 * done, codes.data() + done, static_cast<int>(n)),
            static_cast<int>(2 * n));
        done += n;
    }
    return pcm;
}

std::vector<uint8_t> EncodeInChunks(const std::vector<int16_t> &pcm)
{
    G726State state = FreshState();
    std::vector<uint8_t> codes(pcm.size() / 2);
    size_t done = 0;
    // Sizes are drawn in bytes and doubled for the samples, so no call gets an odd count, whose
    // last sample would be dropped in the middle of the stream.
    for (size_t n : ChunkSizes(codes.size(), pcm.size())) {
        EXPECT_EQ(
            EncodeG726(&state, codes.data() + done, pcm.data() + 2 * done, static_cast<int>(2 * n)),
            static_cast<int>(n));
        done += n;
    }
    return codes;
}

// The signal is held as a function, so it is generated when a test runs and not when the table is
// set up.
struct Stream {
    const char *name;
    std::vector<int16_t> (*pcm)();
};

const Stream kSpeechStreams[] = {
    {"Speech", [] { return SpeechLike(kStreamSamples, 1); }},
    {"QuietSpeech", [] { return SpeechLike(kStreamSamples, 2, 0.05); }},
    {"OverloadedSpeech", [] { return SpeechLike(kStreamSamples, 3, 8.0); }},
    {"FullScaleSquareWave",
     [] {
         std::vector<int16_t> pcm(kStreamSamples);
         // Thirteen samples at the bottom rail, then thirteen at the top: samples 0 to 12 are
         // INT16_MIN, 13 to 25 INT16_MAX.
         for (size_t i = 0; i < pcm.size(); ++i)
             pcm[i] = (i / 13) % 2 ? INT16_MAX : INT16_MIN;
         return pcm;
     }},
};

// GoogleTest finds this by the argument's type and prints the name in place of the struct's raw
// bytes.
void PrintTo(const Stream &stream, std::ostream *os)
{
    *os << stream.name;
}

std::string StreamName(const testing::TestParamInfo<Stream> &info)
{
    return info.param.name;
}

// The reconstructed signal of every code word on the 16-bit scale, before it is put into 16
// bits: the per-sample decoder of the library, with nothing saturated or wrapped.
std::vector<int> Reconstructed(const std::vector<uint8_t> &codes)
{
    const G726State state = FreshState();
    zrcodec::G726Context context;
    // The context lives in the bytes of the state's words; copying them out avoids reading the
    // words through a pointer of another type.
    memcpy(&context, &state, sizeof context);
    zrcodec::G726Coder coder = zrcodec::Unpack(context);
    zrcodec::G726Estimate estimate;
    std::vector<int> values;
    // The low four bits come first, so byte 0x12 yields code 2 and then code 1. `coder` carries
    // the adaptation from one sample to the next, so the order matters.
    for (uint8_t byte : codes)
        for (int code : {byte & 0x0F, byte >> 4})
            values.push_back(4 * zrcodec::DecodeSample(coder, code, estimate));
    return values;
}

// Decodes `codes` with ours and spandsp's. Where the reconstructed value fits 16 bits, both
// give it; beyond, spandsp's is its 16-bit wrap and ours its saturation, at the rail of its
// sign. Returns the number of samples beyond; fails at the first sample that is neither.
size_t ExpectSameUpToSaturation(const std::vector<uint8_t> &codes)
{
    const std::vector<int16_t> ours = DecodeInChunks(codes);
    const std::vector<int16_t> theirs = SpandspG726().Decode(codes);
    const std::vector<int> exact = Reconstructed(codes);
    EXPECT_EQ(ours.size(), exact.size());
    EXPECT_EQ(theirs.size(), exact.size());
    size_t saturated = 0;
    // The size checks above do not stop the function, so the loop ends at the shortest of the
    // three.
    for (size_t i = 0; i < std::min({ours.size(), theirs.size(), exact.size()}); ++i) {
        // For a reconstructed 40000 the wrap is -25536 and the clamp 32767; for -40000 they are
        // 25536 and -32768. Inside the 16-bit range both equal the exact value.
        const int16_t wrapped = static_cast<int16_t>(exact[i]);
        const int16_t clamped = static_cast<int16_t>(std::clamp<int>(exact[i], INT16_MIN, INT16_MAX));
        if (ours[i] != clamped || theirs[i] != wrapped) {
            ADD_FAILURE() << "first mismatch at sample " << i << ": " << ours[i] << ", spandsp "
                          << theirs[i] << ", reconstructed " << exact[i];
            break;
        }
        saturated += clamped != exact[i];
    }
    return saturated;
}

class G726Speech : public testing::TestWithParam<Stream> {};

TEST_P(G726Speech, EncodingMatchesSpandsp)
{
    const std::vector<int16_t> pcm = GetParam().pcm();
    const std::vector<uint8_t> ours = EncodeInChunks(pcm);
    const std::vector<uint8_t> theirs = SpandspG726().Encode(pcm);
    // This has to stop the test, because std::mismatch below reads as many bytes from `theirs` as
    // `ours` holds.
    ASSERT_EQ(ours.size(), theirs.size());
    const auto diff = std::mismatch(ours.begin(), ours.end(), theirs.begin());
    EXPECT_TRUE(diff.first == ours.end())
        << "first mismatch at byte " << (diff.first - ours.begin());
}

TEST_P(G726Speech, DecodingItsCodesMatchesSpandspApartFromSaturation)
{
    // The codes come from spandsp's encoder, so a fault in our encoder cannot disturb this test.
    // The count of saturated samples is ignored, as a stream need not overload.
    ExpectSameUpToSaturation(SpandspG726().Encode(GetParam().pcm()));
}

INSTANTIATE_TEST_SUITE_P(Streams, G726Speech, testing::ValuesIn(kSpeechStreams), StreamName);

TEST(G726, DecodingRandomCodesMatchesSpandspAndSaturatesWhereItWraps)
{
    const std::vector<uint8_t> codes = codectest::RandomBytes(kStreamSamples / 2, 7);
    const size_t saturated = ExpectSameUpToSaturation(codes);
    // Random code words drive the decoder into overload, so the exception is exercised.
    EXPECT_GT(saturated, 0u);
}

// Word 1 marks a state as ready; the coding calls return 0 while it is still zero, as
// AnUninitialisedStateCodesNothing checks.
TEST(G726, StateWordOneIsZeroBeforeInitialisationAndFourAfter)
{
    G726State state{};
    EXPECT_EQ(state.words[1], 0);
    EXPECT_EQ(InitializeG726(&state, 32000), 0);
    EXPECT_EQ(state.words[1], 4);
}

TEST(G726, InitialisationResetsAUsedStateInPlace)
{
    const std::vector<uint8_t> codes = codectest::RandomBytes(400, 11);
    std::vector<int16_t> first(800), second(800);
    G726State state = FreshState();
    DecodeG726(&state, first.data(), codes.data(), 400);
    // Without a full reset the second pass would start from the adaptation the first one left
    // behind.
    ASSERT_EQ(InitializeG726(&state, 32000), 0);
    DecodeG726(&state, second.data(), codes.data(), 400);
    EXPECT_EQ(first, second);
}

TEST(G726, InitialisationRejectsEveryOtherRateAndLeavesTheStateUnready)
{
    for (int rate : {16000, 24000, 40000, 0, -32000, 64000}) {
        // A new state for each rate, so that the zero in word 1 cannot depend on an earlier round.
        G726State state{};
        EXPECT_EQ(InitializeG726(&state, rate), -4) << rate;
        EXPECT_EQ(state.words[1], 0) << rate;
    }
    EXPECT_EQ(InitializeG726(nullptr, 32000), -4);
}

TEST(G726, AnUninitialisedStateCodesNothing)
{
    G726State state{};
    const uint8_t codes[4] = {0x12, 0x34, 0x56, 0x78};
    // The ones here and the 0xAA bytes below are markers: if they survive, nothing was written.
    int16_t pcm[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(DecodeG726(&state, pcm, codes, 4), 0);
    EXPECT_EQ(EncodeG726(&state, out, pcm, 8), 0);
    EXPECT_EQ(DecodeG726(nullptr, pcm, codes, 4), 0);
    EXPECT_EQ(pcm[0], 1);
    EXPECT_EQ(out[0], 0xAA);
}

TEST(G726, NullBuffersAndEmptyCountsCodeNothingAndKeepTheState)
{
    G726State state = FreshState();
    const G726State before = state;
    int16_t pcm[8] = {};
    uint8_t codes[4] = {};
    EXPECT_EQ(DecodeG726(&state, nullptr, codes, 4), 0);
    EXPECT_EQ(DecodeG726(&state, pcm, nullptr, 4), 0);
    EXPECT_EQ(DecodeG726(&state, pcm, codes, 0), 0);
    EXPECT_EQ(DecodeG726(&state, pcm, codes, -2), 0);
    EXPECT_EQ(EncodeG726(&state, nullptr, pcm, 8), 0);
    EXPECT_EQ(EncodeG726(&state, codes, nullptr, 8), 0);
    // A single sample cannot fill a byte, so it counts as nothing to code.
    EXPECT_EQ(EncodeG726(&state, codes, pcm, 1), 0);
    EXPECT_EQ(EncodeG726(&state, codes, pcm, -8), 0);
    EXPECT_EQ(memcmp(&state, &before, sizeof state), 0);
}

TEST(G726, WordsThatNeverHeldAStateStillCodeWithinBounds)
{
    // Under the sanitizers this shows that no shift or clamp goes out of range.
    for (uint32_t pattern : {0xA5A5A5A5u, 0xFFFFFFFFu, 0x80008000u, 0x7FFF7FFFu}) {
        G726State state;
        for (int32_t &word : state.words)
            word = static_cast<int32_t>(pattern);
        // Word 1 must say ready, or both calls would return 0 without touching the other words.
        state.words[1] = 4;
        std::vector<uint8_t> codes = codectest::RandomBytes(200, pattern);
        std::vector<int16_t> pcm(400);
        EXPECT_EQ(DecodeG726(&state, pcm.data(), codes.data(), 200), 400);
        // Encoding goes on from whatever state the decoding left, with no reset in between.
        EXPECT_EQ(EncodeG726(&state, codes.data(), pcm.data(), 400), 200);
    }
}

TEST(G726, AnOddLastSampleIsLeftOutAndTheStreamGoesOnWithoutIt)
{
    const std::vector<int16_t> pcm = SpeechLike(2000, 5);
    G726State whole = FreshState();
    std::vector<uint8_t> expected(1000);
    ASSERT_EQ(EncodeG726(&whole, expected.data(), pcm.data(), 2000), 1000);

    // 101 samples, then the remaining ones from sample 100 on: the 101st is given twice but
    // coded once, in the second call.
    G726State split = FreshState();
    std::vector<uint8_t> codes(1000, 0xEE);
    // 101 samples make 50 whole bytes; the marker in byte 50 shows that no half-filled byte is
    // written. The second call adds 950 bytes, which completes the 1000.
    ASSERT_EQ(EncodeG726(&split, codes.data(), pcm.data(), 101), 50);
    EXPECT_EQ(codes[50], 0xEE);
    ASSERT_EQ(EncodeG726(&split, codes.data() + 50, pcm.data() + 100, 1900), 950);
    EXPECT_EQ(codes, expected);
}

} // namespace
