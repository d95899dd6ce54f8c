// The file player's pacing and the WAV conversion's speed.
//
// PacketPeriod streams a few hundred packets and reports the period between them: the pacing
// sleeps 40 ms after each packet, so the period is 40 ms plus one turn's work and the sleep's
// overshoot; the median is the figure to hold to (at most 40.3 ms).
//
// ConversionVsLameCli converts the same WAV with ConvertWav2Mp3 and with the lame command at the
// same settings (quality 7, the converter's bitrate and mode, no Info frame), alternately, and
// reports both as multiples of real time and their ratio (at least 0.95).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ZRBase/Packet.h"
#include "ZRBase/ZRCodec.h"
#include "win/AudioMp3.h"
#include "testkit/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Removed with what the benchmarks wrote when the program ends.
const zrtest::CTempDir &BenchDir()
{
    static const zrtest::CTempDir dir;
    return dir;
}

bool RunCommand(const std::string &command) { return std::system(command.c_str()) == 0; }

class ArrivalRecorder : public CZRObject {
public:
    int OnPacket(CZRObject *, uint32_t, void *, void *)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_arrivals.push_back(Clock::now());
        m_cv.notify_all();
        return 0;
    }
    std::vector<Clock::time_point> WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cv.wait_for(lock, std::chrono::minutes(1), [&] { return m_arrivals.size() >= n; });
        return m_arrivals;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Clock::time_point> m_arrivals;
};

void BM_PacketPeriod(benchmark::State &state)
{
    const size_t nPackets = static_cast<size_t>(state.range(0));
    // MPEG-1 Layer III at 128 kbit/s: 640-byte chunks; the bytes after the header do not matter.
    const uint32_t nChunk = 640;
    const std::string path = BenchDir() / "period.mp3";
    {
        std::vector<char> file(4 + (nPackets + 1) * nChunk, 0x11);
        file[0] = char(0xFF), file[1] = char(0xFB), file[2] = char(0x90), file[3] = char(0x64);
        std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    }

    std::vector<double> periodsMs;
    for (auto _ : state) {
        ArrivalRecorder recorder;
        AudioMp3 player;
        player.Attach(&recorder, ZR_HANDLER(&ArrivalRecorder::OnPacket));
        player.Start(CZRString(path.c_str()));
        const std::vector<Clock::time_point> arrivals = recorder.WaitFor(nPackets + 1);
        player.Stop();
        for (size_t i = 1; i < arrivals.size(); ++i)
            periodsMs.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    }
    if (periodsMs.empty()) {
        state.SkipWithError("no packets");
        return;
    }
    std::sort(periodsMs.begin(), periodsMs.end());
    state.counters["periods"] = double(periodsMs.size());
    state.counters["min_ms"] = periodsMs.front();
    state.counters["median_ms"] = periodsMs[periodsMs.size() / 2];
    state.counters["max_ms"] = periodsMs.back();
}
BENCHMARK(BM_PacketPeriod)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

struct ConversionInput {
    const char *pszName;
    const char *pszSox;     // sox arguments that make the WAV
    double fSeconds;
    const char *pszLameCli; // the lame options that match the converter's choice for it
};

const ConversionInput CONVERSION_INPUTS[] = {
    {"8k-mono-speech-band", "-r 8000 -c 1 -b 16 {} synth 600 pinknoise band 1000 1500 vol 0.5", 600,
     "-q 7 -b 32 -m m --resample 8 -t"},
    {"44k1-stereo", "-r 44100 -c 2 -b 16 {} synth 60 pinknoise brownnoise vol 0.5", 60,
     "-q 7 -b 128 -m j --resample 44.1 -t"},
};

std::string WithPath(std::string text, const std::string &path)
{
    text.replace(text.find("{}"), 2, path);
    return text;
}

void BM_ConversionVsLameCli(benchmark::State &state)
{
    const ConversionInput &input = CONVERSION_INPUTS[state.range(0)];
    state.SetLabel(input.pszName);
    const std::string wav = BenchDir() / (std::string(input.pszName) + ".wav");
    const std::string ours = BenchDir() / "ours.mp3";
    const std::string cli = BenchDir() / "cli.mp3";
    if (!RunCommand(WithPath(std::string("sox -n ") + input.pszSox, wav))) {
        state.SkipWithError("sox failed");
        return;
    }
    const std::string lameCommand = std::string("lame --quiet ") + input.pszLameCli + " " + wav + " " + cli;

    double fOursSeconds = 0, fCliSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int nResult = ConvertWav2Mp3(wav.c_str(), ours.c_str(), 7);
        const auto t1 = Clock::now();
        const bool bCli = RunCommand(lameCommand);
        const auto t2 = Clock::now();
        if (nResult != 0 || !bCli) {
            state.SkipWithError("a conversion failed");
            return;
        }
        fOursSeconds += std::chrono::duration<double>(t1 - t0).count();
        fCliSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double fAudio = input.fSeconds * double(state.iterations());
    state.counters["ours_x_realtime"] = fAudio / fOursSeconds;
    state.counters["cli_x_realtime"] = fAudio / fCliSeconds;
    state.counters["ours_vs_cli"] = fCliSeconds / fOursSeconds;
    state.counters["ours_bytes"] = double(std::filesystem::file_size(ours));
    state.counters["cli_bytes"] = double(std::filesystem::file_size(cli));
}
BENCHMARK(BM_ConversionVsLameCli)->DenseRange(0, 1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
