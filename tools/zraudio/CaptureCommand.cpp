/*
 * Records from the input device into a WAV file, a raw file or standard output, then reports
 * length and level. RunCapture settles the options first, then the devices and the module, then
 * opens the file, and only then records. Record attaches a PacketSink to the capture service and
 * empties it into the file from CaptureFor's progress callback, so writing happens on the waiting
 * side and not in the packet callback. A write error ends the recording and outranks the wait's
 * own error; a recording cut short is still closed and reported, but the command fails.
 */
#include <math.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "AudioCodec.h"
#include "CaptureWait.h"
#include "Commands.h"
#include "Interrupt.h"
#include "ModuleFormat.h"
#include "PacketSink.h"
#include "RecordingFile.h"

namespace {

struct Target {
    std::string path; // "-" for standard output
    RecordingFile::Layout layout = RecordingFile::Layout::Wav;
    // Points into the static codec table; not null once ReadTarget returns.
    const AudioCodec *codec = nullptr;
    bool keepCodec = false;
};

// What -o, --raw, --codec and --keep-codec ask for together, or a usage error.
Target ReadTarget(const Args &args)
{
    Target target;
    target.path = args.Value("--output", "");
    std::string codecName = args.Value("--codec", "pcma");
    target.codec = FindCodec(codecName, kRecordedCodecs);
    if (!target.codec)
        throw UsageError("unknown codec \"" + codecName + "\": use " + kRecordedCodecs);
    const AudioCodec *named = nullptr;
    RawName raw = RawNameOf(target.path, &named);
    if (raw == RawName::Named) {
        // The extension table knows more codecs than capture records: "a.g726" is a valid raw name
        // but stops here.
        if (!FindCodec(named->name, kRecordedCodecs))
            throw UsageError(target.path + " names the codec " + named->name + ", which capture does not record: use " +
                             kRecordedCodecs);
        // Both pointers come from the same table, so comparing addresses compares codecs. Only a
        // --codec that was really given can conflict: "-o a.ul" alone records pcmu although the
        // default is pcma, while "-o a.ul --codec pcma" is refused.
        if (args.Has("--codec") && named != target.codec)
            throw UsageError(target.path + " names the codec " + named->name + ", but --codec says " + codecName);
        target.codec = named;
    }
    const bool wavName = IsWavName(target.path);
    // A raw extension implies --raw. An empty path passes both tests, so that ReadCaptureOptions
    // can report it after the other options, and "-" without --raw keeps the WAV layout.
    if (args.Has("--raw") || raw != RawName::NotRaw)
        target.layout = RecordingFile::Layout::Raw;
    else if (!target.path.empty() && !wavName && target.path != "-")
        throw UsageError("-o takes FILE.wav, - (standard output), --raw or a raw name (.raw .al .alaw .ul .ulaw .mu "
                         ".pcm .s16), not \"" + target.path + "\"");
    if (args.Has("--raw") && wavName)
        throw UsageError("--raw writes no header: name the file other than .wav");
    target.keepCodec = args.Has("--keep-codec");
    if (target.keepCodec && target.layout != RecordingFile::Layout::Wav)
        throw UsageError("--keep-codec applies to a WAV output");
    if (target.path == "-" && args.Has("--json"))
        throw UsageError("-o - and --json would both write to standard output: give -o FILE");
    return target;
}

struct CaptureOptions {
    Target target;
    long seconds = 5;
    std::string device; // empty: the server's default source
};

CaptureOptions ReadCaptureOptions(const Args &args)
{
    CaptureOptions options;
    options.target = ReadTarget(args);
    options.seconds = args.Number("--seconds", 5, 1, 86400);
    if (!args.Positional().empty())
        throw UsageError("capture takes no file argument; use -o FILE");
    options.device = args.Value("--device", "");
    // Last, so that a wrong value is named first. A recording without a file would be kept
    // nowhere: saying so beats recording for nothing.
    if (options.target.path.empty())
        throw UsageError("capture keeps what it records in a file: give -o FILE.wav, or -o - for standard output "
                         "(--raw -o /dev/null keeps nothing)");
    return options;
}

// What a recording brought.
struct Take {
    size_t packets = 0;
    uint64_t samples = 0;
    // Summed as the sound comes, so the level of the whole recording needs no samples kept.
    double sumOfSquares = 0;
    double level = -99; // of the last packet, as the meter showed it
    CaptureWait wait;
    std::optional<std::string> writeError;
};

// Records for the options' seconds into `file`, as it comes:
// memory holds a tenth of a second. `decode`: the file takes 16-bit PCM decoded from the
// packets, else the packets' bytes as they came.
Take Record(IZRAudioCapture &capture, const CaptureOptions &options, bool decode, RecordingFile &file, Console &console)
{
    const AudioCodec &codec = *options.target.codec;
    const double seconds = static_cast<double>(options.seconds);
    Take take;
    PacketSink sink;
    sink.onlyCodec = codec.id;
    sink.keepArrivals = false;
    // Written by the packet callback and read by the progress line, hence atomic.
    std::atomic<double> level{-99};
    sink.onPacket = [&](CPacket *packet) {
        std::vector<int16_t> pcm = DecodePayload(packet->FrameGetCodec(), packet->FrameGetData(), packet->FrameGetLength());
        level = LevelDb(pcm.data(), pcm.size());
    };
    // Moves what has arrived since the last call from the sink to the file. The totals are counted
    // before the write, in decoded samples, whichever form the file takes.
    auto drain = [&]() {
        std::vector<uint8_t> bytes = sink.TakeBytes();
        std::vector<int16_t> pcm = DecodePayload(codec.id, bytes.data(), bytes.size());
        for (int16_t s : pcm)
            take.sumOfSquares += static_cast<double>(s) * s;
        take.samples += pcm.size();
        // The drain after the wait runs even when a write failed, so this keeps the first error
        // and appends nothing behind a gap.
        if (bytes.empty() || take.writeError)
            return;
        const uint8_t *data = decode ? reinterpret_cast<const uint8_t *>(pcm.data()) : bytes.data();
        size_t length = decode ? pcm.size() * sizeof(int16_t) : bytes.size();
        std::string failure;
        if (!file.Append(data, length, failure))
            take.writeError = failure;
    };
    capture.SetCodec(codec.id);
    capture.Attach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    take.wait = CaptureFor(sink, seconds, codec, [&](double done, std::string &stop) {
        drain();
        if (take.writeError) {
            // This text becomes the wait's error too, which is why RunCapture reports a write
            // error first and then returns.
            stop = *take.writeError;
            return false;
        }
        console.Progress("capture", done, seconds, level);
        return true;
    });
    // The sink and its callback use locals of this function, so they are detached before it
    // returns. The drain that follows picks up the last packets: CaptureFor ends on reaching the
    // length without another progress call.
    capture.Detach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    drain();
    take.packets = sink.Count();
    take.level = level;
    return take;
}

// Needs at least one sample, since the mean divides by their number; RunCapture returns earlier
// when none came.
void ReportCapture(Console &console, const CaptureOptions &options, const Take &take)
{
    console.Result("output", options.target.path);
    console.Result("codec", std::string(options.target.codec->name));
    console.Result("packets", static_cast<int64_t>(take.packets));
    console.Result("duration_s", SecondsOfSamples(take.samples));
    // Full scale is 32768: a steady 16384 gives 0.5, about -6 dBFS. Digital silence has no
    // logarithm and is reported as the -99 floor.
    double rms = sqrt(take.sumOfSquares / static_cast<double>(take.samples)) / 32768.0;
    console.Result("level_dbfs", rms > 0 ? std::max(-99.0, 20 * log10(rms)) : -99.0);
}

} // namespace

int RunCapture(Module &module, Console &console, const Args &args)
{
    const CaptureOptions options = ReadCaptureOptions(args);
    const Target &target = options.target;
    const AudioCodec &codec = *target.codec;
    // RequireDevices goes first because it sets the variables the module reads when it opens its
    // devices. The sink is nullopt since capture plays nothing; an empty source still asks for the
    // default one.
    if (!RequireDevices(console, {std::nullopt, options.device}) || !EnsureModule(module, args, console))
        return 1;

    // The file is made before anything is recorded: a path that cannot be written fails now,
    // not after the recording.
    RecordingFile file;
    // The WAV holds 16-bit PCM decoded from the packets, or the packets' G.711 bytes as they came.
    const bool decode = target.layout == RecordingFile::Layout::Wav && !target.keepCodec && codec.id != CODEC_PCM;
    std::string error;
    if (!file.Open(target.path, target.layout, decode ? static_cast<uint16_t>(CODEC_PCM) : codec.id, error)) {
        console.Fail(error + ": check the folder exists and may be written");
        return 1;
    }
    IZRAudioCapture *capture = module.Get<IZRAudioCapture>("IZRAudioCapture");
    if (!capture) {
        console.Fail("the module offers no capture service");
        return 1;
    }
    Take take = Record(*capture, options, decode, file, console);
    capture->Release();
    const double seconds = static_cast<double>(options.seconds);
    // Draws the finished line, which the wait itself never shows. Whole packets can overshoot: 5 s
    // in 60 ms packets takes 84 of them, 5.04 s, and the line stops at 5.0.
    if (take.wait.error.empty())
        console.Progress("capture", std::min(SecondsOfSamples(take.samples), seconds), seconds, take.level);
    console.EndProgress();
    // Close runs in every case, but its error counts only when no write failed before it.
    if (!file.Close(error) && !take.writeError)
        take.writeError = error;

    if (take.writeError) {
        console.Fail(*take.writeError);
        return 1;
    }
    // The wait cannot reach its length without sound, so its error says why nothing came.
    if (take.samples == 0) {
        console.Fail(take.wait.error);
        return take.wait.interrupted ? InterruptedExit() : 1;
    }
    ReportCapture(console, options, take);
    if (!take.wait.error.empty()) {
        console.Fail(take.wait.error);
        return take.wait.interrupted ? InterruptedExit() : 1;
    }
    return 0;
}
