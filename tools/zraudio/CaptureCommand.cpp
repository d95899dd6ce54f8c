/*
 * Records from the input device for a set time, to a WAV file, a raw file, standard output or
 * nowhere, and reports length and level. ReadTarget settles all output options before any device
 * or file is touched. RunCapture then opens the file, attaches a packet sink to the capture
 * service and lets CaptureFor wait, whose callback empties the sink into the file at each turn.
 * After detaching, a last drain collects the rest, the file is closed and the results are printed.
 */
#include <math.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "AudioCodec.h"
#include "CaptureWait.h"
#include "Commands.h"
#include "Interrupt.h"
#include "PacketSink.h"
#include "RecordingFile.h"

namespace {

// Checked for --codec and for the codec a file name implies, so "x.g726" is refused although
// RawNameOf knows it.
const std::vector<std::string> kAllowed = {"pcma", "pcmu", "pcm"};

struct Target {
    std::string path; // empty: no file
    RecordingFile::Layout layout = RecordingFile::Layout::Wav;
    const AudioCodec *codec = nullptr;
    bool keepCodec = false;
};

// What -o, --raw, --codec and --keep-codec ask for together, or a usage error.
Target ReadTarget(const Args &args)
{
    Target target;
    target.path = args.Value("--output", "");
    std::string codecName = args.Value("--codec", "pcma");
    target.codec = FindCodec(codecName, kAllowed);
    if (!target.codec)
        throw UsageError("unknown codec \"" + codecName + "\": use " + CodecList(kAllowed));
    // Set only when RawNameOf answers Named, so it may be read only in that branch.
    const AudioCodec *named = nullptr;
    RawName raw = RawNameOf(target.path, &named);
    if (raw == RawName::Named) {
        if (!FindCodec(named->name, kAllowed))
            throw UsageError(target.path + " names the codec " + named->name + ", which capture does not record: use " +
                             CodecList(kAllowed));
        // Both pointers come from the same codec table, so comparing addresses compares codecs.
        // Has() tells a codec the user asked for from the default: "x.ul" alone records pcmu,
        // while "x.ul" with --codec pcma is an error.
        if (args.Has("--codec") && named != target.codec)
            throw UsageError(target.path + " names the codec " + named->name + ", but --codec says " + codecName);
        target.codec = named;
    }
    bool wavName = target.path.size() > 4 && strcasecmp(target.path.c_str() + target.path.size() - 4, ".wav") == 0;
    // A raw extension implies --raw. "-" without --raw keeps the WAV layout, and a .raw name takes
    // its codec from --codec or the default.
    if (args.Has("--raw") || raw != RawName::NotRaw)
        target.layout = RecordingFile::Layout::Raw;
    else if (!target.path.empty() && !wavName && target.path != "-")
        throw UsageError("-o takes FILE.wav, - (standard output), --raw or a raw name (.raw .al .alaw .ul .ulaw .mu "
                         ".pcm .s16), not \"" + target.path + "\"");
    if (args.Has("--raw") && wavName)
        throw UsageError("--raw writes no header: name the file other than .wav");
    target.keepCodec = args.Has("--keep-codec");
    if (target.keepCodec && (target.path.empty() || target.layout != RecordingFile::Layout::Wav))
        throw UsageError("--keep-codec applies to a WAV output");
    if (target.path.empty() && args.Has("--raw"))
        throw UsageError("--raw applies to an output: give -o FILE or -o -");
    if (target.path == "-" && args.Has("--json"))
        throw UsageError("-o - and --json would both write to standard output: give -o FILE");
    return target;
}

} // namespace

int RunCapture(Module &module, Console &console, const Args &args)
{
    Target target = ReadTarget(args);
    const AudioCodec &codec = *target.codec;
    long seconds = args.Number("--seconds", 5, 1, 86400);
    if (!args.Positional().empty())
        throw UsageError("capture takes no file argument; use -o FILE");
    // The sound server check goes first because it sets the environment variables that the module
    // reads when it opens its devices. Capture uses no sink, so that name stays empty. Both calls
    // give their own message on failure.
    if (!RequireSoundServer(console, {"", args.Value("--device", "")}) || !EnsureModule(module, args, console))
        return 1;

    // The file is made before anything is recorded: a path that cannot be written fails now,
    // not after the recording.
    RecordingFile file;
    // The WAV holds 16-bit PCM decoded from the packets, or the packets' G.711 bytes as they came.
    const bool decode = target.layout == RecordingFile::Layout::Wav && !target.keepCodec && codec.id != CODEC_PCM;
    std::string error;
    // The layout is opened with the codec of the bytes that drain will append: PCM when decoding,
    // else the packets' own. Without a path no file is made and the run only measures.
    if (!target.path.empty() &&
        !file.Open(target.path, target.layout, decode ? static_cast<uint16_t>(CODEC_PCM) : codec.id, error)) {
        console.Fail(error + ": check the folder exists and may be written");
        return 1;
    }
    IZRAudioCapture *capture = module.Get<IZRAudioCapture>("IZRAudioCapture");
    if (!capture) {
        console.Fail("the module offers no capture service");
        return 1;
    }
    PacketSink sink;
    sink.onlyCodec = codec.id;
    sink.keepArrivals = false;
    // Atomic because the packet handler writes it while the wait's callback reads it. It starts at
    // the value LevelDb gives for silence.
    std::atomic<double> level{-99};
    sink.onPacket = [&](CPacket *packet) {
        std::vector<int16_t> pcm = DecodePayload(packet->FrameGetCodec(), packet->FrameGetData(), packet->FrameGetLength());
        level = LevelDb(pcm.data(), pcm.size());
    };
    // What has come is written at each turn of the wait: memory holds a tenth of a second.
    double sumOfSquares = 0;
    // With the sum of squares this gives the level of the whole recording at the end, without
    // keeping its samples.
    uint64_t samples = 0;
    std::optional<std::string> writeError;
    // Decodes what the sink has gathered, adds it to the totals and appends it to the file. The
    // totals grow even without a file or after a failed write, but nothing more is written once
    // writeError is set.
    auto drain = [&]() {
        std::vector<uint8_t> bytes = sink.TakeBytes();
        std::vector<int16_t> pcm = DecodePayload(codec.id, bytes.data(), bytes.size());
        for (int16_t s : pcm)
            sumOfSquares += static_cast<double>(s) * s;
        samples += pcm.size();
        if (target.path.empty() || bytes.empty() || writeError)
            return;
        const uint8_t *data = decode ? reinterpret_cast<const uint8_t *>(pcm.data()) : bytes.data();
        size_t length = decode ? pcm.size() * sizeof(int16_t) : bytes.size();
        std::string failure;
        if (!file.Append(data, length, failure))
            writeError = failure;
    };
    capture->SetCodec(codec.id);
    capture->Attach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    // Returning false ends the wait, with `stop` becoming wait.error. CaptureFor skips this
    // callback on the turn where it finds the length reached, an interrupt or a silent device, so
    // packets can still be in the sink afterwards.
    CaptureWait wait = CaptureFor(sink, static_cast<double>(seconds), codec, [&](double done, std::string &stop) {
        drain();
        if (writeError) {
            stop = *writeError;
            return false;
        }
        console.Progress("capture", done, static_cast<double>(seconds), level);
        return true;
    });
    // The sink and the variables its handler captures are locals, so it must be detached before
    // this function returns.
    capture->Detach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    capture->Release();
    // Collects the packets that came after the last callback; without it the end of the recording
    // would be lost.
    drain();
    // Whole packets can overshoot the request: 5 s needs 84 packets of 480 samples, which is 5.04
    // s, so the figure is capped at the total.
    if (wait.error.empty())
        console.Progress("capture", std::min(static_cast<double>(samples) / 8000.0, static_cast<double>(seconds)),
                         static_cast<double>(seconds), level);
    console.EndProgress();
    // Close stands before the writeError test so that it runs even after a failed write; the
    // earlier error is the one kept.
    if (!target.path.empty() && !file.Close(error) && !writeError)
        writeError = error;

    // Comes before the tests of wait.error, which can hold the same message, so that it is
    // reported once.
    if (writeError) {
        console.Fail(*writeError);
        return 1;
    }
    if (samples == 0) {
        console.Fail(wait.error);
        return wait.interrupted ? InterruptedExit() : 1;
    }
    // A recording cut short still gets its results; its error and exit code follow below.
    if (!target.path.empty())
        console.Result("output", target.path);
    console.Result("codec", std::string(codec.name));
    console.Result("packets", static_cast<int64_t>(sink.Count()));
    console.Result("duration_s", static_cast<double>(samples) / 8000.0);
    double rms = sqrt(sumOfSquares / static_cast<double>(samples)) / 32768.0;
    // An RMS of 0.1 of full scale gives -20 dBFS. Zero is handled apart because its logarithm is
    // minus infinity.
    console.Result("level_dbfs", rms > 0 ? std::max(-99.0, 20 * log10(rms)) : -99.0);
    if (!wait.error.empty()) {
        console.Fail(wait.error);
        return wait.interrupted ? InterruptedExit() : 1;
    }
    return 0;
}
