// The newcomer's tour: plays a tone through the playback service, hears it back through the
// capture service, streams a generated WAV file through a file player and reports what it saw.
#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "AudioCodec.h"
#include "Commands.h"
#include "PacketSink.h"
#include "RealTimeFeeder.h"
#include "SoundFile.h"
#include "SoundServer.h"

namespace {

constexpr double kToneHz = 1000;
constexpr double kToneAmplitude = 8000; // about -12 dBFS: loud enough to find, far from clipping
constexpr double kSilenceSeconds = 0.3;
constexpr double kToneSeconds = 1.5;
constexpr int16_t kOnsetThreshold = 2000;

struct ToneReport {
    bool found = false;
    double levelDb = -99;
    double latencyMs = -1;
};

// Share of the signal's power at `hz` (Goertzel), 0..1.
double ToneShare(const int16_t *samples, size_t count, double hz)
{
    double coefficient = 2 * cos(2 * M_PI * hz / 8000.0);
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t i = 0; i < count; ++i) {
        double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += static_cast<double>(samples[i]) * samples[i];
    }
    double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A pure tone of N samples gives power = energy * N / 2.
    return energy > 0 ? power / (energy * static_cast<double>(count) / 2) : 0;
}

ToneReport PlayAndHearTone(IZRAudioPlay &play, IZRAudioCapture &capture, Console &console)
{
    std::vector<int16_t> tone(static_cast<size_t>((kSilenceSeconds + kToneSeconds) * 8000), 0);
    size_t onset = static_cast<size_t>(kSilenceSeconds * 8000);
    for (size_t i = onset; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(kToneAmplitude * sin(2 * M_PI * kToneHz * static_cast<double>(i - onset) / 8000.0));
    const AudioCodec &pcm = *FindCodec("pcm", {"pcm"});
    std::vector<uint8_t> payload = EncodeSamples(pcm, tone.data(), tone.size(), nullptr);

    PacketSink sink;
    capture.SetCodec(CODEC_PCM);
    capture.Attach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    void *source = &sink;
    play.Start(source, 0);
    play.SetVolume(100);
    PacketSink::Clock::time_point toneHandedIn{};
    size_t onsetPacket = onset / (pcm.packetBytes / 2);
    FeedInRealTime(play, source, pcm, payload, 2, [&](size_t i, size_t total) {
        if (i == onsetPacket + 1)
            toneHandedIn = PacketSink::Clock::now();
        console.Progress("tone", kToneSeconds * static_cast<double>(i) / static_cast<double>(total), kToneSeconds, -99);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    play.Stop(source);
    capture.Detach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    console.EndProgress();

    ToneReport report;
    std::vector<uint8_t> bytes = sink.Bytes();
    std::vector<int16_t> heard = DecodePayload(CODEC_PCM, bytes.data(), bytes.size());
    size_t first = 0;
    while (first < heard.size() && abs(heard[first]) < kOnsetThreshold)
        ++first;
    if (first + 4000 > heard.size())
        return report;
    report.levelDb = LevelDb(heard.data() + first, 4000);
    report.found = ToneShare(heard.data() + first, 4000, kToneHz) > 0.8;
    // The packet that holds the onset was committed when its last sample had been recorded.
    for (const PacketSink::Arrival &arrival : sink.Arrivals()) {
        size_t begin = arrival.offset / 2, end = (arrival.offset + arrival.length) / 2;
        if (first >= begin && first < end) {
            auto recorded = arrival.time - std::chrono::microseconds((end - first) * 125);
            report.latencyMs = std::chrono::duration<double, std::milli>(recorded - toneHandedIn).count();
            break;
        }
    }
    return report;
}

// Streams a short generated WAV file; returns the packets that arrived.
size_t StreamGeneratedWav(Module &module, std::string &error)
{
    char dir[] = "/tmp/zraudio-stream-XXXXXX";
    if (!mkdtemp(dir)) {
        error = "cannot make a temporary folder";
        return 0;
    }
    std::string wav = std::string(dir) + "/demo.wav";
    std::vector<int16_t> samples(16000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(6000 * sin(2 * M_PI * 440 * static_cast<double>(i) / 8000.0));
    size_t packets = 0;
    char cwd[4096];
    // The player converts into "tmp.mp3" of the current folder: do it in the temporary one.
    if (WriteWavFile(wav, samples, CODEC_PCM, error) && getcwd(cwd, sizeof cwd) && chdir(dir) == 0) {
        IZRAudioWavPlay *player = module.Get<IZRAudioWavPlay>("IZRAudioWavPlay");
        if (player) {
            PacketSink sink;
            sink.keepBytes = false;
            player->Attach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
            player->Start(CZRString(wav.c_str()));
            // 2 s of audio: about 50 packets, one per 40 ms.
            sink.WaitFor(45, std::chrono::seconds(10));
            player->Stop();
            player->Detach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
            packets = sink.Count();
            player->Release();
            delete player;
        }
        if (chdir(cwd) != 0)
            error = "cannot return to the working folder";
    }
    unlink((std::string(dir) + "/tmp.mp3").c_str());
    unlink(wav.c_str());
    rmdir(dir);
    return packets;
}

} // namespace

int RunDemo(Module &module, Console &console, const Args &args)
{
    if (!args.Positional().empty())
        throw UsageError("demo takes no arguments");
    SoundServer server;
    if (!SoundServer::Reachable()) {
        std::string error;
        if (!server.StartPrivate(error)) {
            Console::Error(error);
            return 1;
        }
    } else if (std::string sink = SoundServer::DefaultSink(); !sink.empty() && !getenv("PULSE_SOURCE")) {
        // Record what the default sink plays, not a microphone.
        setenv("PULSE_SOURCE", (sink + ".monitor").c_str(), 1);
    }
    console.Result("sound server", std::string(server.Private() ? "private (started for the demo)" : "existing"));
    if (!EnsureModule(module, args))
        return 1;

    IZRAudioCapture *capture = module.Get<IZRAudioCapture>("IZRAudioCapture");
    IZRAudioPlay *play = module.Get<IZRAudioPlay>("IZRAudioPlay");
    ToneReport tone;
    if (capture && play)
        tone = PlayAndHearTone(*play, *capture, console);
    if (capture)
        capture->Release();
    if (play)
        play->Release();
    console.Result("tone found", tone.found);
    console.Result("tone level", tone.levelDb, "dBFS");
    console.Result("latency", tone.latencyMs, "ms");

    std::string error;
    size_t packets = StreamGeneratedWav(module, error);
    console.Result("packets streamed", static_cast<int64_t>(packets));
    if (!error.empty())
        Console::Error(error);
    bool ok = tone.found && packets > 0;
    console.Result("result", std::string(ok ? "every part worked" : "something failed (see above)"));
    return ok ? 0 : 1;
}
