// Throughput of our G.711 and G.726-32 codecs beside spandsp's, in one run on the same input:
// eight seconds of speech-like audio (and its codes), coded as one continuous stream. Each
// pair reports samples per second; a summary at the end gives the ratio ours / spandsp per
// codec and direction. On a busy machine run it with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true: the summary takes the best repetition of each.
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ZRBase/ZRCodec.h"
#include "testkit/CodecSignals.h"

// Last: spandsp's telephony.h redefines names of the maths library.
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>
#include <spandsp/g726.h>

namespace {

constexpr size_t kSamples = 8 * codectest::kSampleRate;

const std::vector<int16_t> &Speech()
{
    static const std::vector<int16_t> pcm = codectest::SpeechLike(kSamples, 42);
    return pcm;
}

std::vector<uint8_t> G711Codes(int mode)
{
    std::vector<uint8_t> codes(kSamples);
    g711_state_t *s = g711_init(nullptr, mode);
    g711_encode(s, codes.data(), Speech().data(), static_cast<int>(kSamples));
    g711_free(s);
    return codes;
}

const std::vector<uint8_t> &G726Codes()
{
    static const std::vector<uint8_t> codes = [] {
        std::vector<uint8_t> out(kSamples / 2);
        g726_state_t *s = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
        g726_encode(s, out.data(), Speech().data(), static_cast<int>(kSamples));
        g726_free(s);
        return out;
    }();
    return codes;
}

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
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountSamples(state);
}

void OursG711Decode(benchmark::State &state, int (*decode)(const uint8_t *, int, int16_t *),
                    int mode)
{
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

// The console report, and the rates kept for the summary: "<codec>/<direction>/<coder>".
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto rate = run.counters.find("items_per_second");
            // The best of the repetitions: the one least disturbed by the rest of the machine.
            if (run.run_type == Run::RT_Iteration && rate != run.counters.end()) {
                double &best = m_rates[run.benchmark_name()];
                best = std::max(best, rate->second.value);
            }
        }
    }

    void PrintSummary() const
    {
        printf("\n%-16s %18s %18s %8s\n", "codec/direction", "ours (samples/s)",
               "spandsp (samples/s)", "ratio");
        for (const auto &[name, ours] : m_rates) {
            const std::string suffix = "/ours";
            if (name.size() <= suffix.size() ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix))
                continue;
            const std::string key = name.substr(0, name.size() - suffix.size());
            const auto theirs = m_rates.find(key + "/spandsp");
            if (theirs == m_rates.end() || theirs->second <= 0)
                continue;
            printf("%-16s %18.4g %18.4g %7.2fx\n", key.c_str(), ours, theirs->second,
                   ours / theirs->second);
        }
    }

private:
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char **argv)
{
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

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
