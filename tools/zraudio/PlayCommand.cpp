/*
 * Plays a file or standard input through the module's playback service at the pace of real time.
 * RunPlay settles the codec and the input's form from the options and the name, then PacketReader
 * delivers a packet per call, as payload for the service and as samples for the meter. The first
 * packet is read before the sound server and the module are set up, and the supplier lambda gives
 * it out before reading on. The source is started before the feed and stopped only after the wait
 * for the sound's end.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include "AudioCodec.h"
#include "Commands.h"
#include "Interrupt.h"
#include "RealTimeFeeder.h"
#include "SoundFile.h"

namespace {

const std::vector<std::string> kAllowed = {"pcma", "pcmu", "pcm", "g726"};

// Two packets are 120 ms. The feed, the meter's delay and the final wait all use this value and
// must agree on it.
constexpr int kLeadPackets = 2;
// Samples of a packet, whatever the codec: 60 ms.
constexpr size_t kPacketSamples = 480;

// The sound to play, a packet at a time: raw codec bytes read as they are, or a sound file
// read, resampled and encoded as it goes. Each packet comes with its samples for the meter.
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

    bool Open(const std::string &path, std::string &error)
    {
        if (!m_raw)
            return m_sound.Open(path, error);
        m_file = path == "-" ? stdin : fopen(path.c_str(), "rb");
        if (!m_file) {
            error = "cannot open " + path + ": " + strerror(errno);
            return false;
        }
        struct stat st = {};
        // Only a regular file has a size to derive the length from: 48000 bytes at 480 a packet
        // are 100 packets, or 6 s. A pipe leaves m_seconds at 0, meaning unknown.
        if (m_file != stdin && fstat(fileno(m_file), &st) == 0 && S_ISREG(st.st_mode))
            m_seconds = static_cast<double>(st.st_size) / m_codec.packetBytes * 0.060;
        return true;
    }

    // False at the end, or with `error` set when the input failed.
    bool Next(std::vector<uint8_t> &payload, std::vector<int16_t> &samples, std::string &error)
    {
        if (m_raw) {
            payload.resize(m_codec.packetBytes);
            // A short read still makes a packet. Only an empty one ends the stream, and ferror
            // then tells a failure from the end.
            size_t n = fread(payload.data(), 1, payload.size(), m_file);
            payload.resize(n);
            if (n == 0 && ferror(m_file))
                error = std::string("cannot read on: ") + strerror(errno);
            samples = DecodePayload(m_codec.id, payload.data(), payload.size(), &m_state);
            return n > 0;
        }
        if (!m_sound.Read(samples, kPacketSamples, error) || samples.empty())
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

} // namespace

int RunPlay(Module &module, Console &console, const Args &args)
{
    const std::string &path = args.OnePositional("play takes one FILE (see zraudio play --help)");
    std::string codecName = args.Value("--codec", "pcma");
    const AudioCodec *codec = FindCodec(codecName, kAllowed);
    if (!codec)
        throw UsageError("unknown codec \"" + codecName + "\": use " + CodecList(kAllowed));
    // Raw bytes say nothing of their codec: the name's extension does, or --codec must.
    const AudioCodec *named = nullptr;
    RawName rawName = RawNameOf(path, &named);
    bool raw = args.Has("--raw") || rawName != RawName::NotRaw;
    // An explicit --codec wins over the extension; without it, the codec found from the name
    // replaces the pcma default.
    if (raw && rawName == RawName::Named && !args.Has("--codec"))
        codec = named;
    // The pcma default is not applied to raw bytes whose name gives no codec, since a wrong guess
    // would play as noise.
    if (raw && rawName != RawName::Named && !args.Has("--codec"))
        throw UsageError((path == "-" ? std::string("raw bytes on standard input do") : path + " does") +
                         " not say which codec: give --codec " + CodecList(kAllowed));
    long volume = args.Number("--volume", 100, 0, 100);
    if (path != "-" && access(path.c_str(), R_OK) != 0) {
        console.Fail("cannot open " + path + ": " + strerror(errno));
        return 1;
    }

    PacketReader reader(*codec, raw);
    std::string error;
    if (!reader.Open(path, error)) {
        console.Fail(raw ? error
                         : error + "; raw codec bytes need a name ending in .al .alaw .ul .ulaw .mu .g726 .pcm .s16, "
                                   "or --raw with --codec");
        return 1;
    }
    // The first packet before anything else: a file without sound is an error, not silence.
    std::vector<uint8_t> first;
    std::vector<int16_t> samples;
    if (!reader.Next(first, samples, error)) {
        console.Fail(error.empty() ? path + " holds no audio" : path + ": " + error);
        return 1;
    }
    const double seconds = reader.Seconds();
    if (!RequireSoundServer(console, {args.Value("--device", ""), ""}) || !EnsureModule(module, args, console))
        return 1;
    IZRAudioPlay *play = module.Get<IZRAudioPlay>("IZRAudioPlay");
    if (!play) {
        console.Fail("the module offers no playback service");
        return 1;
    }
    void *source = &console; // any pointer unique to this producer
    play->Start(source, 0);
    play->SetVolume(static_cast<uint16_t>(volume));
    // The meter shows the packet heard now, the lead's length behind the one handed in.
    std::deque<double> levels;
    uint64_t played = 0;
    bool firstTaken = false;
    PayloadSupplier next = [&](std::vector<uint8_t> &payload) {
        if (!firstTaken) {
            firstTaken = true;
            payload.swap(first);
        } else if (!reader.Next(payload, samples, error)) {
            return false;
        }
        played += samples.size();
        // The supplier runs before the progress callback, so at packet i its own level is already
        // queued. At packets 0 and 1 the queue holds one and two levels and the meter shows -99;
        // at packet 2 it holds three, and packet 0's level is shown and removed.
        levels.push_back(LevelDb(samples.data(), samples.size()));
        return true;
    };
    FeedResult fed = FeedInRealTime(*play, source, *codec, next, kLeadPackets, [&](size_t i, const std::vector<uint8_t> &) {
        double level = -99;
        if (levels.size() > static_cast<size_t>(kLeadPackets)) {
            level = levels.front();
            levels.pop_front();
        }
        double done = static_cast<double>(i) * 0.060;
        // With an unknown length `seconds` is 0, so the larger value keeps the total from falling
        // behind the position.
        console.Progress("play", done, std::max(seconds, done), level);
    });
    if (!fed.interrupted)
        WaitUntilPlayed(fed, kLeadPackets);
    play->Stop(source);
    play->Release();
    console.EndProgress();
    console.Result("file", path);
    console.Result("codec", std::string(codec->name));
    console.Result("packets", static_cast<int64_t>(fed.packets));
    // Counts real samples rather than whole packets, so the silence that fills up a short last
    // packet is left out: 720 samples give 0.09 s.
    console.Result("duration_s", static_cast<double>(played) / 8000.0);
    console.Result("volume_percent", static_cast<int64_t>(volume));
    if (fed.interrupted) {
        console.Fail(InterruptedMessage());
        return InterruptedExit();
    }
    // A failed read ends the feed just as the end of the file does; the `error` the supplier
    // filled is what tells them apart here.
    if (!error.empty()) {
        console.Fail(path + ": " + error);
        return 1;
    }
    if (fed.refused > 0) {
        console.Fail(std::to_string(fed.refused) + " packets were refused by the playback service");
        return 1;
    }
    return 0;
}
