// ConvertWav2Mp3 against the lame CLI on the same 60 s files at the same settings, in one run:
// speech-like 8 kHz mono (32 kbit/s) and 44.1 kHz stereo (128 kbit/s), at quality 7. Two fair
// comparisons, each side doing the same work in the same process model:
// - fresh processes: the converter in a process of its own per file (wav2mp3_once) beside the
//   CLI with the converter's exact settings (`-t`: no Info tag; `--noreplaygain`: no ReplayGain
//   analysis, which the converter does not do either);
// - in-process: ConvertWav2Mp3 beside the LAME library called plainly (libsndfile reading
//   16-bit frames, the same encoder settings).
// The CLI as plainly invoked (`lame -q 7 -b <kbps>`, analysis and tag on) is printed too, for
// reference only: it does more work.
#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>
#include <string>

#include "ZRBase/ZRCodec.h"
#include "testkit/TestAudio.h"
#include "testkit/TempDir.h"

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

zrtest::CTempDir *g_pDir = nullptr;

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

void BM_ConvertProcess(benchmark::State &state, const Input &input)
{
    const std::string strCommand = std::string("'") + ZR_WAV2MP3_ONCE + "' '" + WavPath(input) + "' '" +
                                   (*g_pDir / "once.mp3") + "' " + std::to_string(kQuality);
    for (auto _ : state) {
        if (std::system(strCommand.c_str()) != 0) {
            state.SkipWithError("wav2mp3_once failed");
            return;
        }
    }
    SetRate(state);
}

// The library as a plain client calls it, with the converter's settings.
bool LameLibrary(const std::string &strWav, const std::string &strMp3)
{
    SF_INFO info{};
    SNDFILE *pIn = sf_open(strWav.c_str(), SFM_READ, &info);
    if (!pIn)
        return false;
    lame_t pLame = lame_init();
    lame_set_in_samplerate(pLame, info.samplerate);
    lame_set_out_samplerate(pLame, info.samplerate);
    lame_set_num_channels(pLame, info.channels);
    lame_set_mode(pLame, info.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(pLame, vbr_off);
    lame_set_brate(pLame, info.channels == 1 ? 32 : 128);
    lame_set_bWriteVbrTag(pLame, 0);
    lame_set_write_id3tag_automatic(pLame, 0);
    lame_set_quality(pLame, kQuality);
    FILE *pOut = lame_init_params(pLame) == 0 ? fopen(strMp3.c_str(), "wb") : nullptr;
    std::vector<short> pcm(4096 * static_cast<size_t>(info.channels));
    std::vector<unsigned char> mp3(4096 * 5 / 4 + 7200);
    bool bOk = pOut != nullptr;
    for (sf_count_t n; bOk && (n = sf_readf_short(pIn, pcm.data(), 4096)) > 0;) {
        const int nBytes = info.channels == 1
                               ? lame_encode_buffer(pLame, pcm.data(), pcm.data(), static_cast<int>(n), mp3.data(),
                                                    static_cast<int>(mp3.size()))
                               : lame_encode_buffer_interleaved(pLame, pcm.data(), static_cast<int>(n), mp3.data(),
                                                                static_cast<int>(mp3.size()));
        bOk = nBytes >= 0 && fwrite(mp3.data(), 1, static_cast<size_t>(nBytes), pOut) == static_cast<size_t>(nBytes);
    }
    if (bOk) {
        const int nBytes = lame_encode_flush(pLame, mp3.data(), static_cast<int>(mp3.size()));
        bOk = nBytes >= 0 && fwrite(mp3.data(), 1, static_cast<size_t>(nBytes), pOut) == static_cast<size_t>(nBytes);
    }
    if (pOut)
        bOk = fclose(pOut) == 0 && bOk;
    lame_close(pLame);
    sf_close(pIn);
    return bOk;
}

void BM_LameLibrary(benchmark::State &state, const Input &input)
{
    for (auto _ : state) {
        if (!LameLibrary(WavPath(input), *g_pDir / "lib.mp3")) {
            state.SkipWithError("the LAME library failed");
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
    zrtest::CTempDir dir;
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
                             benchmark::RegisterBenchmark(("lame_library/" + strName).c_str(), BM_LameLibrary, input),
                             benchmark::RegisterBenchmark(("wav2mp3_process/" + strName).c_str(), BM_ConvertProcess, input),
                             benchmark::RegisterBenchmark(("lame_same/" + strName).c_str(), BM_LameCli, input, true),
                             benchmark::RegisterBenchmark(("lame_plain/" + strName).c_str(), BM_LameCli, input, false)})
            pBench->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    CMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nSpeed of the converter relative to LAME (median real time; ratio > 1: ours faster):\n");
    struct SPair {
        const char *pszOurs;
        const char *pszTheirs;
        const char *pszHow;
    };
    const SPair kPairs[] = {{"wav2mp3_process", "lame_same", "fresh processes, same settings"},
                            {"ConvertWav2Mp3", "lame_library", "in-process, same settings"},
                            {"wav2mp3_process", "lame_plain", "reference only: the CLI's defaults do more"}};
    for (const Input &input : kInputs) {
        const std::string strName = input.pszName;
        for (const SPair &pair : kPairs) {
            const double fOurs = reporter.m_times[std::string(pair.pszOurs) + "/" + strName];
            const double fTheirs = reporter.m_times[std::string(pair.pszTheirs) + "/" + strName];
            if (fOurs > 0 && fTheirs > 0)
                std::printf("  %-10s %-15s %6.1f ms vs %-12s %6.1f ms for %.0f s of audio, ratio %.2f (%s)\n",
                            strName.c_str(), pair.pszOurs, fOurs, pair.pszTheirs, fTheirs, kSeconds, fTheirs / fOurs,
                            pair.pszHow);
        }
    }
    benchmark::Shutdown();
    return 0;
}
