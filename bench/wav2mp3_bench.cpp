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
//
// Interleaved: each round converts each file once by every way, in an order that turns by one
// each round, so that a change of the machine's load meets every side alike; the figures are
// the medians of the rounds. Programs run with an argument vector, as a host would start them.
#include <lame/lame.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ZRBase/ZRCodec.h"
#include "testkit/TestAudio.h"
#include "testkit/Spawn.h"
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

constexpr int kRounds = 7;

std::string WavPath(const zrtest::CTempDir &dir, const Input &input)
{
    return dir / (std::string(input.pszName) + ".wav");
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

std::vector<std::string> LameCli(const Input &input, bool bSameSettings, const std::string &strWav,
                                 const std::string &strMp3)
{
    std::vector<std::string> args = {"lame", "--silent", "-q", std::to_string(kQuality)};
    // "-b 32 -m m": the bitrate and the mode, as separate arguments.
    std::string strArgs = input.pszLameArgs;
    for (size_t nStart = 0; nStart < strArgs.size();) {
        const size_t nEnd = std::min(strArgs.find(' ', nStart), strArgs.size());
        args.push_back(strArgs.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    if (bSameSettings) {
        args.push_back("-t");
        args.push_back("--noreplaygain");
    }
    args.push_back(strWav);
    args.push_back(strMp3);
    return args;
}

struct Way {
    const char *pszName;
    std::function<bool(const Input &)> convert;
    std::vector<double> ms[std::size(kInputs)];
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double LoadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

} // namespace

int main()
{
    zrtest::CTempDir dir;
    for (const Input &input : kInputs) {
        if (!WriteWav(WavPath(dir, input), input.layout)) {
            std::fprintf(stderr, "cannot write %s\n", WavPath(dir, input).c_str());
            return 1;
        }
    }
    Way ways[] = {
        {"ConvertWav2Mp3",
         [&](const Input &input) {
             return ConvertWav2Mp3(WavPath(dir, input).c_str(), (dir / "ours.mp3").c_str(), kQuality) == 0;
         }, {}},
        {"lame_library", [&](const Input &input) { return LameLibrary(WavPath(dir, input), dir / "lib.mp3"); }, {}},
        {"wav2mp3_process",
         [&](const Input &input) {
             return zrtest::Run({ZR_WAV2MP3_ONCE, WavPath(dir, input), dir / "once.mp3", std::to_string(kQuality)});
         }, {}},
        {"lame_same",
         [&](const Input &input) { return zrtest::Run(LameCli(input, true, WavPath(dir, input), dir / "cli.mp3")); },
         {}},
        {"lame_plain",
         [&](const Input &input) { return zrtest::Run(LameCli(input, false, WavPath(dir, input), dir / "cli.mp3")); },
         {}},
    };
    constexpr size_t kWays = std::size(ways);
    std::printf("%d interleaved rounds; load %.1f at the start\n", kRounds, LoadAverage());
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        for (size_t nInput = 0; nInput < std::size(kInputs); ++nInput) {
            for (size_t k = 0; k < kWays; ++k) {
                Way &way = ways[(k + static_cast<size_t>(nRound)) % kWays];
                const auto t0 = std::chrono::steady_clock::now();
                if (!way.convert(kInputs[nInput])) {
                    std::fprintf(stderr, "%s failed on %s\n", way.pszName, kInputs[nInput].pszName);
                    return 1;
                }
                way.ms[nInput].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
        }
    }
    std::printf("load %.1f at the end\n\nMedian time for %.0f s of audio (x real time):\n", LoadAverage(), kSeconds);
    for (size_t nInput = 0; nInput < std::size(kInputs); ++nInput)
        for (const Way &way : ways)
            std::printf("  %-10s %-16s %7.1f ms (%5.0fx)\n", kInputs[nInput].pszName, way.pszName,
                        Median(way.ms[nInput]), 1000.0 * kSeconds / Median(way.ms[nInput]));

    std::printf("\nSpeed of the converter relative to LAME (ratio > 1: ours faster):\n");
    struct SPair {
        size_t nOurs, nTheirs;
        const char *pszHow;
    };
    const SPair kPairs[] = {{2, 3, "fresh processes, same settings"},
                            {0, 1, "in-process, same settings"},
                            {2, 4, "reference only: the CLI's defaults do more"}};
    for (size_t nInput = 0; nInput < std::size(kInputs); ++nInput)
        for (const SPair &pair : kPairs) {
            const double fOurs = Median(ways[pair.nOurs].ms[nInput]), fTheirs = Median(ways[pair.nTheirs].ms[nInput]);
            std::printf("  %-10s %-15s %6.1f ms vs %-12s %6.1f ms, ratio %.2f (%s)\n", kInputs[nInput].pszName,
                        ways[pair.nOurs].pszName, fOurs, ways[pair.nTheirs].pszName, fTheirs, fTheirs / fOurs,
                        pair.pszHow);
        }
    return 0;
}
