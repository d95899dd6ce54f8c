// ConvertWav2Mp3 against the lame CLI on the same 60 s files at the same settings, in one run:
// speech-like 8 kHz mono (32 kbit/s) and 44.1 kHz stereo (128 kbit/s), at quality 7. The CLI
// runs twice: with the converter's exact settings (no Info tag, no ReplayGain analysis, which
// the converter does not do either) and as plainly invoked, `lame -q 7 -b <kbps>`.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "ZRCodec.h"
#include "core/ZRBase/convert/TempDir.h"
#include "core/ZRBase/convert/TestAudio.h"

namespace {

constexpr double kSeconds = 60.0;
constexpr int kQuality = 7;

struct Input {
    const char *pszName;
    ZRWavLayout layout;
    const char *pszLameArgs; // bitrate and mode, as the converter chooses them
};

const Input kInputs[] = {
    {"8k_mono", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, {0}, kSeconds, {}}, "-b 32 -m m"},
    {"44k_stereo", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, {0, 1}, kSeconds, {}}, "-b 128 -m j"},
};

CZRTempDir *g_pDir = nullptr;

std::string WavPath(const Input &input)
{
    return *g_pDir / (std::string(input.pszName) + ".wav");
}

void SetRate(benchmark::State &state)
{
    state.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Convert(benchmark::State &state, const Input &input)
{
    const std::string strWav = WavPath(input);
    const std::string strMp3 = *g_pDir / "ours.mp3";
    for (auto _ : state) {
        if (ConvertWav2Mp3(strWav.c_str(), strMp3.c_str(), kQuality) != 0) {
            state.SkipWithError("conversion failed");
            return;
        }
    }
    SetRate(state);
}

void BM_LameCli(benchmark::State &state, const Input &input, bool bSameSettings)
{
    const std::string strCommand = std::string("lame --silent -q ") + std::to_string(kQuality) + " " +
                                   input.pszLameArgs + (bSameSettings ? " -t --noreplaygain '" : " '") +
                                   WavPath(input) + "' '" + (*g_pDir / "cli.mp3") + "'";
    for (auto _ : state) {
        if (std::system(strCommand.c_str()) != 0) {
            state.SkipWithError("lame failed");
            return;
        }
    }
    SetRate(state);
}

// Keeps the median real time of each benchmark for the comparison printed at the end.
class CMedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.aggregate_name == "median")
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    CZRTempDir dir;
    g_pDir = &dir;
    for (const Input &input : kInputs) {
        if (!WriteWav(WavPath(input), input.layout)) {
            std::fprintf(stderr, "cannot write %s\n", WavPath(input).c_str());
            return 1;
        }
    }
    // Medians of five runs of three conversions each: the CLI's process start is part of its
    // time, as a host's own `system("lame ...")` would pay it.
    for (const Input &input : kInputs) {
        const std::string strName = input.pszName;
        for (auto *pBench : {benchmark::RegisterBenchmark(("ConvertWav2Mp3/" + strName).c_str(), BM_Convert, input),
                             benchmark::RegisterBenchmark(("lame_same/" + strName).c_str(), BM_LameCli, input, true),
                             benchmark::RegisterBenchmark(("lame_plain/" + strName).c_str(), BM_LameCli, input, false)})
            pBench->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    CMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nSpeed of ConvertWav2Mp3 relative to the lame CLI (median real time; >= 0.95 wanted):\n");
    for (const Input &input : kInputs) {
        const std::string strName = input.pszName;
        const double fOurs = reporter.m_times["ConvertWav2Mp3/" + strName];
        for (const char *pszCli : {"lame_same", "lame_plain"}) {
            const double fCli = reporter.m_times[std::string(pszCli) + "/" + strName];
            if (fOurs > 0 && fCli > 0)
                std::printf("  %-10s vs %-10s: %6.1f ms vs %6.1f ms for %.0f s of audio, ratio %.2f\n", strName.c_str(),
                            pszCli, fOurs, fCli, kSeconds, fCli / fOurs);
        }
    }
    benchmark::Shutdown();
    return 0;
}
