// The newcomer's tour: plays a tone through the playback service, hears it back through the
// capture service, streams a generated WAV file through a file player and reports what it saw.
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "AudioCodec.h"
#include "Commands.h"
#include "FileStreamer.h"
#include "Interrupt.h"
#include "ModuleFormat.h"
#include "PacketSink.h"
#include "RealTimeFeeder.h"
#include "SoundFile.h"
#include "SoundServer.h"
#include "testkit/TempDir.h"
#include "testkit/ToneMeter.h"

namespace {

using Clock = PacketSink::Clock;

constexpr double kRate = kModuleRate;
constexpr double kToneHz = 1000;
constexpr double kToneAmplitude = 8000; // peak about -12 dBFS: loud enough to find, far from clipping
// Silence ahead of the tone: what the playback service is handed before its device has opened
// is dropped, so the tone starts well after that.
constexpr double kLeadSeconds = 0.5;
constexpr double kToneSeconds = 1.5;
// Silence after it, so that its end is heard before the source goes.
constexpr double kTailSeconds = 0.5;
// A heard tone counts when at least this share of it came back, ...
constexpr double kCompleteShare = 0.9;
// ... and when this share of its power is at the tone's frequency (a clean tone gives 0.99).
constexpr double kPurityShare = 0.8;
// Quieter than this (about -50 dBFS) is no tone.
constexpr int kQuietPeak = 100;
// A round whose tone did not come back whole (the device opened late on a loaded machine) is
// played again, the device then already open.
constexpr int kRounds = 3;
// The capture device opens in milliseconds; a loaded machine may take seconds.
constexpr auto kCaptureLimit = std::chrono::seconds(10);
// No lead of packets handed in ahead of time: whether a lead survives depends on when the
// device opened, and it would add its length to the latency measured, or not.
constexpr int kLeadPackets = 0;

struct ToneReport {
    bool found = false;
    double levelDb = NAN;
    double latencyMs = NAN; // from InputData of the tone's first packet to the capture packet that holds its onset
    int rounds = 0;
    std::string heard; // what the last round heard
    std::string problem;
};

// Looks for the tone in one round's recording: where it starts, how long and how pure it is,
// past the silence that a server running dry on a loaded machine inserts.
struct Heard {
    bool complete = false;
    size_t onset = 0; // sample index in the round's recording
    double levelDb = NAN;
    std::string what; // what was heard, for the problem's message
};

Heard Analyse(const std::vector<int16_t> &heard)
{
    Heard result;
    int peak = 0;
    for (int16_t s : heard)
        peak = std::max(peak, abs(static_cast<int>(s)));
    if (peak < kQuietPeak)
        return result;
    const ToneHeard tone = MeasureTone(heard.data(), heard.size(), static_cast<int>(kRate), kToneHz);
    result.onset = tone.first;
    result.levelDb = LevelDb(heard.data() + tone.first, tone.last - tone.first);
    result.complete = tone.seconds >= kCompleteShare * kToneSeconds && tone.share > kPurityShare;
    result.what = tone.Describe();
    return result;
}

// A round's sound: kLeadSeconds of silence, the tone, kTailSeconds of silence.
std::vector<int16_t> RoundSound()
{
    std::vector<int16_t> sound(static_cast<size_t>((kLeadSeconds + kToneSeconds + kTailSeconds) * kRate), 0);
    const size_t onset = static_cast<size_t>(kLeadSeconds * kRate);
    const size_t end = onset + static_cast<size_t>(kToneSeconds * kRate);
    for (size_t i = onset; i < end; ++i)
        sound[i] = static_cast<int16_t>(kToneAmplitude * sin(2 * M_PI * kToneHz * static_cast<double>(i - onset) / kRate));
    return sound;
}

// Plays the tone round after round until one comes back whole, hearing each through `sink`,
// which the capture feeds, and `level` for the meter.
class ToneRounds {
public:
    ToneRounds(IZRAudioPlay &play, PacketSink &sink, const std::atomic<double> &level, Console &console)
        : m_play(play), m_sink(sink), m_level(level), m_console(console), m_sound(RoundSound()),
          m_payload(EncodeSamples(m_pcm, m_sound.data(), m_sound.size(), nullptr))
    {
    }

    void Run(ToneReport &report)
    {
        void *source = &m_sink;
        m_play.Start(source, 0);
        m_play.SetVolume(100);
        for (int round = 1; round <= kRounds && !report.found && !Interrupted(); ++round) {
            report.rounds = round;
            const size_t roundStart = m_sink.TotalLength();
            const Clock::time_point toneHandedIn = Play(source, roundStart);
            const Heard tone = Analyse(HeardSince(roundStart));
            report.levelDb = tone.levelDb;
            report.heard = tone.what;
            if (!tone.complete)
                continue;
            report.found = true;
            report.latencyMs = LatencyMs(roundStart + tone.onset * 2, toneHandedIn);
        }
        m_play.Stop(source);
    }

private:
    // Hands the round in at its pace and waits until it, and the device's and server's
    // buffering after it, has come back since `roundStart` (bytes heard before the round): kTailSeconds of sound and as much time again. Returns
    // when the tone's first packet was handed in.
    Clock::time_point Play(void *source, size_t roundStart)
    {
        const double roundSeconds = static_cast<double>(m_sound.size()) / kRate;
        const size_t onsetPacket = static_cast<size_t>(kLeadSeconds * kRate) / kLivePacketSamples;
        Clock::time_point toneHandedIn{};
        FeedInRealTime(m_play, source, m_pcm, m_payload, kLeadPackets, [&](size_t i, size_t total) {
            if (i == onsetPacket)
                toneHandedIn = Clock::now();
            m_console.Progress("tone", roundSeconds * static_cast<double>(i) / static_cast<double>(total), roundSeconds,
                               m_level);
        });
        const size_t wanted = roundStart + m_sound.size() * 2 + static_cast<size_t>(kTailSeconds * kRate) * 2;
        while (m_sink.TotalLength() < wanted && !Interrupted()) {
            const size_t before = m_sink.Count();
            if (m_sink.WaitFor(before + 1, kCaptureLimit) == before)
                break; // the input stopped: analyse what came
        }
        m_console.EndProgress();
        return toneHandedIn;
    }

    std::vector<int16_t> HeardSince(size_t roundStart)
    {
        std::vector<uint8_t> bytes = m_sink.Bytes();
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(std::min(roundStart, bytes.size())));
        return DecodePayload(CODEC_PCM, bytes.data(), bytes.size());
    }

    // From the tone handed in to the captured packet that holds the byte `onsetByte`.
    double LatencyMs(size_t onsetByte, Clock::time_point toneHandedIn)
    {
        for (const PacketSink::Arrival &arrival : m_sink.Arrivals()) {
            if (onsetByte >= arrival.offset && onsetByte < arrival.offset + arrival.length)
                return std::chrono::duration<double, std::milli>(arrival.time - toneHandedIn).count();
        }
        return NAN;
    }

    IZRAudioPlay &m_play;
    PacketSink &m_sink;
    const std::atomic<double> &m_level;
    Console &m_console;
    const AudioCodec &m_pcm = *FindCodec("pcm", kRecordedCodecs);
    const std::vector<int16_t> m_sound;
    const std::vector<uint8_t> m_payload;
};

ToneReport PlayAndHearTone(IZRAudioPlay &play, IZRAudioCapture &capture, Console &console)
{
    ToneReport report;
    PacketSink sink;
    sink.onlyCodec = CODEC_PCM;
    std::atomic<double> level{-99};
    sink.onPacket = [&](CPacket *packet) {
        std::vector<int16_t> heard = DecodePayload(CODEC_PCM, packet->FrameGetData(), packet->FrameGetLength());
        level = LevelDb(heard.data(), heard.size());
    };
    capture.SetCodec(CODEC_PCM);
    capture.Attach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    // The tone is played only once the input hears anything, so none of it is lost to a
    // capture device that is still opening.
    if (sink.WaitFor(1, kCaptureLimit) == 0) {
        capture.Detach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
        report.problem = "no sound arrived from the input device: is the sound server's default source (or "
                         "PULSE_SOURCE) a monitor of its default sink?";
        return report;
    }
    ToneRounds(play, sink, level, console).Run(report);
    capture.Detach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    if (!report.found && !Interrupted())
        report.problem = std::isnan(report.levelDb)
                             ? "the tone was not heard: is the default sink muted, or the recorded source not its monitor?"
                             : "the tone did not come back whole and clean (the last round heard " + report.heard + ")";
    return report;
}

// Streams a short generated WAV file through a file player; false with `error` set on failure.
bool StreamGeneratedWav(Module &module, StreamOutcome &outcome, std::string &error, Console &console)
{
    zrtest::CTempDir dir("zraudio-wav", error);
    if (dir.Path().empty())
        return false;
    const std::string wav = dir / "demo.wav";
    // Two seconds of a 440 Hz tone: about 50 packets.
    std::vector<int16_t> samples(static_cast<size_t>(2 * kRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(6000 * sin(2 * M_PI * 440 * static_cast<double>(i) / kRate));
    StreamWatch watch;
    watch.progress = [&](double done, double total) { console.Progress("stream", done, total, kNoLevel); };
    bool ok = WriteWavFile(wav, samples, CODEC_PCM, error) && RunFilePlayer(module, wav, watch, outcome, error);
    console.EndProgress();
    return ok && !outcome.interrupted;
}

// A sound server to play to and record from: the one that answers, recording its default
// sink's monitor, or a private one started now. False, with the message given, when neither.
bool ReachSoundServer(SoundServer &server, Console &console)
{
    SoundServer::Probe probe = SoundServer::Ask();
    if (probe == SoundServer::Probe::Silent) {
        std::string error;
        if (!server.StartPrivate(error)) {
            console.Fail(error);
            return false;
        }
    } else if (std::string sink = SoundServer::DefaultSink(); !sink.empty() && !getenv("PULSE_SOURCE")) {
        // Record what the default sink plays, not a microphone.
        setenv("PULSE_SOURCE", (sink + ".monitor").c_str(), 1);
    }
    return true;
}

ToneReport HearTone(Module &module, Console &console)
{
    IZRAudioCapture *capture = module.Get<IZRAudioCapture>("IZRAudioCapture");
    IZRAudioPlay *play = module.Get<IZRAudioPlay>("IZRAudioPlay");
    ToneReport tone;
    if (capture && play)
        tone = PlayAndHearTone(*play, *capture, console);
    else
        tone.problem = "the module lacks its capture or playback service";
    if (capture)
        capture->Release();
    if (play)
        play->Release();
    return tone;
}

void ReportTone(Console &console, const ToneReport &tone)
{
    console.Result("tone_found", tone.found);
    console.Result("tone_level_dbfs", tone.levelDb);
    // From the tone handed to playback to the captured packet that holds its onset.
    console.Result("latency_ms", tone.latencyMs);
    // Always there, so that a script reads the same keys from every report.
    console.Result("tone_rounds", static_cast<int64_t>(tone.rounds));
}

} // namespace

int RunDemo(Module &module, Console &console, const Args &args)
{
    if (!args.Positional().empty())
        throw UsageError("demo takes no arguments");
    SoundServer server;
    if (!ReachSoundServer(server, console))
        return 1;
    console.Result("sound_server", std::string(server.Private() ? "private (started for the demo)" : "existing"));
    if (!EnsureModule(module, args, console))
        return 1;
    const ToneReport tone = HearTone(module, console);
    ReportTone(console, tone);

    StreamOutcome stream;
    std::string error;
    bool streamed = !Interrupted() && StreamGeneratedWav(module, stream, error, console);
    console.Result("packets_streamed", static_cast<int64_t>(stream.packets));
    console.Result("packets_expected", static_cast<int64_t>(stream.expected));
    bool ok = tone.found && streamed && stream.packets > 0 && stream.packets == stream.expected;
    console.Result("result", std::string(ok ? "every part worked" : "something failed (see the messages)"));
    if (!tone.problem.empty())
        console.Fail(tone.problem);
    if (!error.empty())
        console.Fail(error);
    if (Interrupted()) {
        console.Fail(InterruptedMessage());
        return InterruptedExit();
    }
    return ok ? 0 : 1;
}
