#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <optional>

#include "AudioCodec.h"
#include "Commands.h"
#include "Interrupt.h"
#include "ModuleFormat.h"
#include "RealTimeFeeder.h"
#include "SoundFile.h"

namespace {

constexpr int kLeadPackets = 2;

// The sound to play, a packet at a time: raw codec bytes read as they are, or a sound file (or
// raw PCM of a layout given) read, resampled and encoded as it goes. Each packet comes with its
// samples for the meter.
class PacketReader {
public:
    // One G.726 state serves the whole stream, because each code word is coded relative to those
    // before it; resetting it between packets would distort the sound.
    PacketReader(const AudioCodec &codec, bool raw) : m_codec(codec), m_raw(raw) { InitializeG726(&m_state, 32000); }
    ~PacketReader()
    {
        if (m_file && m_file != stdin)
            fclose(m_file);
    }

    bool Open(const std::string &path, const std::optional<RawLayout> &layout, std::string &error)
    {
        if (!m_raw)
            return m_sound.Open(path, error, layout ? &*layout : nullptr);
        m_file = path == "-" ? stdin : fopen(path.c_str(), "rb");
        if (!m_file) {
            error = "cannot open " + path + ": " + strerror(errno);
            return false;
        }
        struct stat st = {};
        if (m_file != stdin && fstat(fileno(m_file), &st) == 0 && S_ISREG(st.st_mode))
            m_seconds = static_cast<double>(st.st_size) / m_codec.packetBytes * kLivePacketSeconds;
        return true;
    }

    // False at the end, or with `error` set when the input failed.
    bool Next(std::vector<uint8_t> &payload, std::vector<int16_t> &samples, std::string &error)
    {
        if (m_raw) {
            payload.resize(m_codec.packetBytes);
            size_t n = fread(payload.data(), 1, payload.size(), m_file);
            payload.resize(n);
            if (n == 0 && ferror(m_file))
                error = std::string("cannot read on: ") + strerror(errno);
            samples = DecodePayload(m_codec.id, payload.data(), payload.size(), &m_state);
            return n > 0;
        }
        if (!m_sound.Read(samples, kLivePacketSamples, error) || samples.empty())
            return false;
        payload = EncodeSamples(m_codec, samples.data(), samples.size(), &m_state);
        return !payload.empty();
    }

    double Seconds() const { return m_raw ? m_seconds : m_sound.Seconds(); }

private:
    // Held by reference, so the codec must outlive the reader.
    const AudioCodec &m_codec;
    bool m_raw;
    G726State m_state{};
    FILE *m_file = nullptr;
    double m_seconds = 0;
    SoundReader m_sound;
};

struct PlayOptions {
    std::string path;
    const AudioCodec *codec = nullptr;
    bool raw = false;                // codec bytes, played as they are
    std::optional<RawLayout> layout; // raw PCM, read as a sound file is
    long volume = 100;
    std::string device; // empty: the server's default sink
};

// --rate, --channels and --format, when any is given: the layout of raw PCM, which is then
// resampled and encoded as a sound file is. Raw bytes of another codec are the module's own
// 8 kHz mono, and any other input says its layout itself.
std::optional<RawLayout> ReadLayout(const Args &args, const std::string &path, bool raw, const AudioCodec *named)
{
    if (!args.Has("--rate") && !args.Has("--channels") && !args.Has("--format"))
        return std::nullopt;
    if (!raw)
        throw UsageError("--rate, --channels and --format describe raw PCM: give --raw, or a name ending in .raw .pcm "
                         ".s16");
    if (named && named->id != CODEC_PCM)
        throw UsageError(path + " holds " + named->name + " bytes, which are 8 kHz mono: --rate, --channels and "
                         "--format describe raw PCM");
    RawLayout layout;
    layout.rate = static_cast<int>(args.Number("--rate", kModuleRate, 1000, 384000));
    layout.channels = static_cast<int>(args.Number("--channels", 1, 1, 32));
    layout.format = args.Value("--format", layout.format);
    if (!IsRawFormat(layout.format))
        throw UsageError("unknown format \"" + layout.format + "\": use " + kRawFormats);
    return layout;
}

PlayOptions ReadPlayOptions(const Args &args)
{
    PlayOptions options;
    options.path = args.OnePositional("play takes one FILE (see zraudio play --help)");
    const std::string &path = options.path;
    std::string codecName = args.Value("--codec", "pcma");
    options.codec = FindCodec(codecName, kPlayedCodecs);
    if (!options.codec)
        throw UsageError("unknown codec \"" + codecName + "\": use " + kPlayedCodecs);
    // Raw bytes say nothing of their codec: the name's extension does, or --codec must.
    const AudioCodec *named = nullptr;
    RawName rawName = RawNameOf(path, &named);
    options.raw = args.Has("--raw") || rawName != RawName::NotRaw;
    options.layout = ReadLayout(args, path, options.raw, rawName == RawName::Named ? named : nullptr);
    if (options.layout)
        options.raw = false; // --codec is then the codec played, as for a sound file
    if (options.raw && rawName == RawName::Named && !args.Has("--codec"))
        options.codec = named;
    if (options.raw && rawName != RawName::Named && !args.Has("--codec"))
        throw UsageError((path == "-" ? std::string("raw bytes on standard input do") : path + " does") +
                         " not say which codec: give --codec " + kPlayedCodecs);
    options.volume = args.Number("--volume", 100, 0, 100);
    options.device = args.Value("--device", "");
    return options;
}

// What a playback handed in.
struct Played {
    FeedResult fed;
    uint64_t samples = 0;
};

// Plays `first` and what `reader` gives after it, in real time, with the meter showing the
// packet heard now, the lead's length behind the one handed in. `error` gets a failure of the
// input midway.
Played PlayPackets(IZRAudioPlay &play, void *source, const AudioCodec &codec, PacketReader &reader,
                   std::vector<uint8_t> &first, std::vector<int16_t> &samples, Console &console, std::string &error)
{
    const double seconds = reader.Seconds();
    Played played;
    std::deque<double> levels;
    bool firstTaken = false;
    PayloadSupplier next = [&](std::vector<uint8_t> &payload) {
        if (!firstTaken) {
            firstTaken = true;
            payload.swap(first);
        } else if (!reader.Next(payload, samples, error)) {
            return false;
        }
        played.samples += samples.size();
        levels.push_back(LevelDb(samples.data(), samples.size()));
        return true;
    };
    played.fed = FeedInRealTime(play, source, codec, next, kLeadPackets, [&](size_t i, const std::vector<uint8_t> &) {
        double level = -99;
        if (levels.size() > static_cast<size_t>(kLeadPackets)) {
            level = levels.front();
            levels.pop_front();
        }
        double done = static_cast<double>(i) * kLivePacketSeconds;
        console.Progress("play", done, std::max(seconds, done), level);
    });
    if (!played.fed.interrupted)
        WaitUntilPlayed(played.fed, kLeadPackets);
    return played;
}

void ReportPlay(Console &console, const PlayOptions &options, const Played &played)
{
    console.Result("file", options.path);
    console.Result("codec", std::string(options.codec->name));
    console.Result("packets", static_cast<int64_t>(played.fed.packets));
    console.Result("duration_s", SecondsOfSamples(played.samples));
    console.Result("volume_percent", static_cast<int64_t>(options.volume));
}

} // namespace

int RunPlay(Module &module, Console &console, const Args &args)
{
    const PlayOptions options = ReadPlayOptions(args);
    const std::string &path = options.path;
    if (path != "-" && access(path.c_str(), R_OK) != 0) {
        console.Fail("cannot open " + path + ": " + strerror(errno));
        return 1;
    }
    PacketReader reader(*options.codec, options.raw);
    std::string error;
    if (!reader.Open(path, options.layout, error)) {
        console.Fail(options.raw || options.layout ? error
                                 : error + "; raw codec bytes need a name ending in .al .alaw .ul .ulaw .mu .g726 "
                                           ".pcm .s16, or --raw with --codec");
        return 1;
    }
    // The first packet before anything else: a file without sound is an error, not silence.
    std::vector<uint8_t> first;
    std::vector<int16_t> samples;
    if (!reader.Next(first, samples, error)) {
        console.Fail(error.empty() ? path + " holds no audio" : path + ": " + error);
        return 1;
    }
    if (!RequireDevices(console, {options.device, std::nullopt}) || !EnsureModule(module, args, console))
        return 1;
    IZRAudioPlay *play = module.Get<IZRAudioPlay>("IZRAudioPlay");
    if (!play) {
        console.Fail("the module offers no playback service");
        return 1;
    }
    void *source = &console; // any pointer unique to this producer
    play->Start(source, 0);
    play->SetVolume(static_cast<uint16_t>(options.volume));
    const Played played = PlayPackets(*play, source, *options.codec, reader, first, samples, console, error);
    play->Stop(source);
    play->Release();
    console.EndProgress();
    ReportPlay(console, options, played);
    if (played.fed.interrupted) {
        console.Fail(InterruptedMessage());
        return InterruptedExit();
    }
    if (!error.empty()) {
        console.Fail(path + ": " + error);
        return 1;
    }
    if (played.fed.refused > 0) {
        console.Fail(std::to_string(played.fed.refused) + " packets were refused by the playback service");
        return 1;
    }
    return 0;
}
