// Throughput of our G.711 and G.726-32 codecs beside spandsp's and libavcodec's (FFmpeg), in one
// run on the same input: eight seconds of speech-like audio (and its codes), coded as one
// continuous stream. Each reports samples per second; a summary at the end gives the ratios ours
// / spandsp and ours / libavcodec per codec and direction. libavcodec is driven through its
// send/receive API in frames of the size each coder takes (the whole stream where it takes any),
// with G.726 in the RTP packing the module uses (g726le). On a busy machine run it with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true: the summary takes the best repetition of each.
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "ZRBase/ZRCodec.h"
#include "testkit/CodecSignals.h"

// Last: spandsp's telephony.h redefines names of the maths library.
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>
#include <spandsp/g726.h>

namespace {

// A multiple of two, as the G.726 code below relies on: two 4-bit codes share a byte, so the
// stream takes exactly kSamples / 2 bytes.
constexpr size_t kSamples = 8 * codectest::kSampleRate;

// The one input of every encoder here. It is made on the first call and kept, so the reference
// stays valid and later calls cost only a check. main() already gets here while it registers the
// decoders, so no timed loop pays for making the signal.
const std::vector<int16_t> &Speech()
{
    static const std::vector<int16_t> pcm = codectest::SpeechLike(kSamples, 42);
    return pcm;
}

// Spandsp makes the codes for all the G.711 decoders, ours included, so that they read the same
// bytes. `mode` is G711_ALAW or G711_ULAW and must match the law of the decoder that gets them.
std::vector<uint8_t> G711Codes(int mode)
{
    std::vector<uint8_t> codes(kSamples);
    // A null state asks spandsp to allocate one, which is why g711_free has to follow.
    g711_state_t *s = g711_init(nullptr, mode);
    g711_encode(s, codes.data(), Speech().data(), static_cast<int>(kSamples));
    g711_free(s);
    return codes;
}

// The G.726 counterpart of G711Codes, but kept after the first call: the decode loops call it
// inside the timed region, where coding the stream again would swamp the figure.
const std::vector<uint8_t> &G726Codes()
{
    static const std::vector<uint8_t> codes = [] {
        std::vector<uint8_t> out(kSamples / 2);
        // 32000 bit/s at 8000 samples/s is 4 bits a sample. The packing has to agree with the one
        // our decoder and libavcodec's g726le expect, since all three decode these bytes.
        g726_state_t *s = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
        g726_encode(s, out.data(), Speech().data(), static_cast<int>(kSamples));
        g726_free(s);
        return out;
    }();
    return codes;
}

// Call it after the timed loop, when iterations() is final. Decoders count the samples they
// produce, not the bytes they read, so both directions share a unit. This call also creates the
// items_per_second counter that SummaryReporter looks for: a benchmark without it is missing from
// the summary.
void CountSamples(benchmark::State &state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kSamples));
}

// G.711 ---------------------------------------------------------------------------------

void OursG711Encode(benchmark::State &state, int (*encode)(const int16_t *, int, uint8_t *))
{
    std::vector<uint8_t> out(kSamples);
    for (auto _ : state) {
        encode(Speech().data(), static_cast<int>(kSamples), out.data());
        // The results are never read, so these two calls make the compiler treat the buffer as
        // used and its writes as visible. Without them it could drop work it can see through. The
        // other loops do the same.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountSamples(state);
}

// `decode` and `mode` are given separately and nothing checks that they belong together: main()
// has to pair DecodeAudioPCMA with G711_ALAW and DecodeAudioPCMU with G711_ULAW.
void OursG711Decode(benchmark::State &state, int (*decode)(const uint8_t *, int, int16_t *),
                    int mode)
{
    // Made before the loop, so that only decoding is timed.
    const std::vector<uint8_t> codes = G711Codes(mode);
    std::vector<int16_t> out(kSamples);
    for (auto _ : state) {
        decode(codes.data(), static_cast<int>(kSamples), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountSamples(state);
}

void SpandspG711Encode(benchmark::State &state, int mode)
{
    // The library may call a benchmark function several times, to settle the iteration count and
    // for repetitions. Each call sets up and frees its own state, outside the timed loop.
    g711_state_t *s = g711_init(nullptr, mode);
    std::vector<uint8_t> out(kSamples);
    for (auto _ : state) {
        g711_encode(s, out.data(), Speech().data(), static_cast<int>(kSamples));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    g711_free(s);
    CountSamples(state);
}

void SpandspG711Decode(benchmark::State &state, int mode)
{
    const std::vector<uint8_t> codes = G711Codes(mode);
    g711_state_t *s = g711_init(nullptr, mode);
    std::vector<int16_t> out(kSamples);
    for (auto _ : state) {
        g711_decode(s, out.data(), codes.data(), static_cast<int>(kSamples));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    g711_free(s);
    CountSamples(state);
}

// G.726-32 ------------------------------------------------------------------------------

void OursG726Encode(benchmark::State &state)
{
    G726State s{};
    // Done once, not in each pass: G.726 adapts to its signal, so every pass goes on from the
    // predictor state the last one left, as in a running call. The spandsp benchmarks keep their
    // state in the same way.
    InitializeG726(&s, 32000);
    std::vector<uint8_t> out(kSamples / 2);
    for (auto _ : state) {
        EncodeG726(&s, out.data(), Speech().data(), static_cast<int>(kSamples));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountSamples(state);
}

void OursG726Decode(benchmark::State &state)
{
    G726State s{};
    InitializeG726(&s, 32000);
    std::vector<int16_t> out(kSamples);
    for (auto _ : state) {
        // The length is in bytes of codes, and each byte gives two samples, so kSamples / 2 bytes
        // fill the whole of `out`.
        DecodeG726(&s, out.data(), G726Codes().data(), static_cast<int>(kSamples / 2));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountSamples(state);
}

void SpandspG726Encode(benchmark::State &state)
{
    g726_state_t *s = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
    std::vector<uint8_t> out(kSamples / 2);
    for (auto _ : state) {
        g726_encode(s, out.data(), Speech().data(), static_cast<int>(kSamples));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    g726_free(s);
    CountSamples(state);
}

void SpandspG726Decode(benchmark::State &state)
{
    g726_state_t *s = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
    std::vector<int16_t> out(kSamples);
    for (auto _ : state) {
        g726_decode(s, out.data(), G726Codes().data(), static_cast<int>(kSamples / 2));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    g726_free(s);
    CountSamples(state);
}

// libavcodec -----------------------------------------------------------------------------

// A coder of libavcodec at the module's format; null when FFmpeg has none.
AVCodecContext *OpenAv(AVCodecID id, bool bEncoder)
{
    // Which coders exist depends on how FFmpeg was built, so a missing one is an expected result
    // and not a failure of the run.
    const AVCodec *pCodec = bEncoder ? avcodec_find_encoder(id) : avcodec_find_decoder(id);
    if (!pCodec)
        return nullptr;
    AVCodecContext *pContext = avcodec_alloc_context3(pCodec);
    pContext->sample_rate = codectest::kSampleRate;
    pContext->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    pContext->sample_fmt = AV_SAMPLE_FMT_S16;
    // G.726 can run at several rates, so its code size has to be told: 32000 / 8000 = 4 bits a
    // sample. G.711 has 8 bits a sample, which makes 64000.
    pContext->bit_rate = id == AV_CODEC_ID_ADPCM_G726LE ? 32000 : 64000;
    pContext->bits_per_coded_sample = id == AV_CODEC_ID_ADPCM_G726LE ? 4 : 8;
    // avcodec_free_context also sets the pointer to null, so a coder that fails to open is
    // returned as null too, and callers need only one check.
    if (avcodec_open2(pContext, pCodec, nullptr) < 0)
        avcodec_free_context(&pContext);
    return pContext;
}

void AvEncode(benchmark::State &state, AVCodecID id)
{
    AVCodecContext *pContext = OpenAv(id, true);
    if (!pContext) {
        // The run is reported as an error and has no rate, so the summary shows 0 for libavcodec
        // on that row.
        state.SkipWithError("libavcodec has no such encoder");
        return;
    }
    // Opening the coder fills in frame_size. Zero means it takes any length: the whole stream then
    // goes in as one frame and the inner loop runs once.
    const int nFrameSamples = pContext->frame_size > 0 ? pContext->frame_size : static_cast<int>(kSamples);
    AVFrame *pFrame = av_frame_alloc();
    AVPacket *pPacket = av_packet_alloc();
    for (auto _ : state) {
        for (size_t nDone = 0; nDone < kSamples; nDone += static_cast<size_t>(nFrameSamples)) {
            pFrame->nb_samples = static_cast<int>(std::min<size_t>(static_cast<size_t>(nFrameSamples), kSamples - nDone));
            pFrame->format = AV_SAMPLE_FMT_S16;
            pFrame->ch_layout = AV_CHANNEL_LAYOUT_MONO;
            pFrame->sample_rate = codectest::kSampleRate;
            // The input stays ours: the frame only points at it.
            pFrame->data[0] = reinterpret_cast<uint8_t *>(const_cast<int16_t *>(Speech().data() + nDone));
            pFrame->linesize[0] = pFrame->nb_samples * 2;
            avcodec_send_frame(pContext, pFrame);
            while (avcodec_receive_packet(pContext, pPacket) == 0) {
                benchmark::DoNotOptimize(pPacket->data);
                av_packet_unref(pPacket);
            }
        }
    }
    // Speech() owns the samples, so the frame lets go of them before it is freed.
    pFrame->data[0] = nullptr;
    av_packet_free(&pPacket);
    av_frame_free(&pFrame);
    avcodec_free_context(&pContext);
    CountSamples(state);
}

// `codes` is taken by value because it is padded below. Each run gets its own copy, so the padding
// is added once a run and does not pile up.
void AvDecode(benchmark::State &state, AVCodecID id, std::vector<uint8_t> codes)
{
    AVCodecContext *pContext = OpenAv(id, false);
    if (!pContext) {
        state.SkipWithError("libavcodec has no such decoder");
        return;
    }
    // Padded as the decoders may read ahead.
    codes.resize(codes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    // The length without the padding, which would otherwise be decoded as extra audio.
    const int nBytes = static_cast<int>(codes.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    AVFrame *pFrame = av_frame_alloc();
    AVPacket *pPacket = av_packet_alloc();
    for (auto _ : state) {
        // The packet points at `codes` without a reference-counted buffer, so libavcodec copies
        // the bytes when it takes the packet. That copy is part of the measured time.
        pPacket->data = codes.data();
        pPacket->size = nBytes;
        avcodec_send_packet(pContext, pPacket);
        while (avcodec_receive_frame(pContext, pFrame) == 0) {
            benchmark::DoNotOptimize(pFrame->data[0]);
            av_frame_unref(pFrame);
        }
    }
    // The bytes belong to the vector, so the packet drops them before it is freed.
    pPacket->data = nullptr;
    pPacket->size = 0;
    av_packet_free(&pPacket);
    av_frame_free(&pFrame);
    avcodec_free_context(&pContext);
    CountSamples(state);
}

// The console report, and the rates kept for the summary: "<codec>/<direction>/<coder>".
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // The base class prints the usual console lines; without this call only the summary would
        // appear.
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto rate = run.counters.find("items_per_second");
            // The best of the repetitions: the one least disturbed by the rest of the machine.
            if (run.run_type == Run::RT_Iteration && rate != run.counters.end()) {
                // RT_Iteration leaves out the mean, median and deviation rows that repetitions
                // add. A new entry starts at 0, so the first rate always replaces it.
                double &best = m_rates[run.benchmark_name()];
                best = std::max(best, rate->second.value);
            }
        }
    }

    void PrintSummary() const
    {
        printf("\n%-16s %18s %20s %8s %22s %8s\n", "codec/direction", "ours (samples/s)", "spandsp (samples/s)",
               "ratio", "libavcodec (samples/s)", "ratio");
        // Rows are led by our own results: a codec whose "/ours" benchmark was filtered out gets
        // none, even if the others ran.
        for (const auto &[name, ours] : m_rates) {
            const std::string suffix = "/ours";
            // The size test comes first because the subtraction after it would wrap round on a
            // shorter name. "G711A/Encode/ours" has 17 characters and the suffix 5, so the key is
            // the first 12, "G711A/Encode".
            if (name.size() <= suffix.size() ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix))
                continue;
            const std::string key = name.substr(0, name.size() - suffix.size());
            const auto spandsp = m_rates.find(key + "/spandsp");
            const auto av = m_rates.find(key + "/libavcodec");
            const double dSpandsp = spandsp == m_rates.end() ? 0 : spandsp->second;
            const double dAv = av == m_rates.end() ? 0 : av->second;
            // Above 1 means ours is faster: 3e8 against 2e8 samples/s prints 1.50x. A coder with
            // no result prints 0 and 0.00x, which also avoids dividing by zero.
            printf("%-16s %18.4g %20.4g %7.2fx %22.4g %7.2fx\n", key.c_str(), ours, dSpandsp,
                   dSpandsp > 0 ? ours / dSpandsp : 0, dAv, dAv > 0 ? ours / dAv : 0);
        }
    }

private:
    // The best rate in samples per second, by full benchmark name.
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char **argv)
{
    // The summary matches on these names, so the three coders of a row must share everything
    // before the last slash. Options that add to the name, such as Arg() or Repetitions(), would
    // put text after "/ours" and lose the row.
    benchmark::RegisterBenchmark("G711A/Encode/ours", OursG711Encode, EncodeAudioPCMA);
    benchmark::RegisterBenchmark("G711A/Encode/spandsp", SpandspG711Encode, G711_ALAW);
    benchmark::RegisterBenchmark("G711A/Decode/ours", OursG711Decode, DecodeAudioPCMA, G711_ALAW);
    benchmark::RegisterBenchmark("G711A/Decode/spandsp", SpandspG711Decode, G711_ALAW);
    benchmark::RegisterBenchmark("G711U/Encode/ours", OursG711Encode, EncodeAudioPCMU);
    benchmark::RegisterBenchmark("G711U/Encode/spandsp", SpandspG711Encode, G711_ULAW);
    benchmark::RegisterBenchmark("G711U/Decode/ours", OursG711Decode, DecodeAudioPCMU, G711_ULAW);
    benchmark::RegisterBenchmark("G711U/Decode/spandsp", SpandspG711Decode, G711_ULAW);
    benchmark::RegisterBenchmark("G726-32/Encode/ours", OursG726Encode);
    benchmark::RegisterBenchmark("G726-32/Encode/spandsp", SpandspG726Encode);
    benchmark::RegisterBenchmark("G726-32/Decode/ours", OursG726Decode);
    benchmark::RegisterBenchmark("G726-32/Decode/spandsp", SpandspG726Decode);
    benchmark::RegisterBenchmark("G711A/Encode/libavcodec", AvEncode, AV_CODEC_ID_PCM_ALAW);
    // The codes are made here, at registration, and stored with the benchmark, even if a filter
    // later leaves it out.
    benchmark::RegisterBenchmark("G711A/Decode/libavcodec", AvDecode, AV_CODEC_ID_PCM_ALAW, G711Codes(G711_ALAW));
    benchmark::RegisterBenchmark("G711U/Encode/libavcodec", AvEncode, AV_CODEC_ID_PCM_MULAW);
    benchmark::RegisterBenchmark("G711U/Decode/libavcodec", AvDecode, AV_CODEC_ID_PCM_MULAW, G711Codes(G711_ULAW));
    benchmark::RegisterBenchmark("G726-32/Encode/libavcodec", AvEncode, AV_CODEC_ID_ADPCM_G726LE);
    benchmark::RegisterBenchmark("G726-32/Decode/libavcodec", AvDecode, AV_CODEC_ID_ADPCM_G726LE, G726Codes());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has to follow the run, which is what fills the reporter's rates.
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
