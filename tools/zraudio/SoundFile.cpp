#include "SoundFile.h"

#include <math.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>

#include "ModuleFormat.h"
#include "ZRBase/ZRTypes.h"

namespace {

// Frames read at a time: a tenth of a second at 44.1 kHz.
constexpr size_t kBlockFrames = 4096;
// Samples at 8000 Hz resampled at a time, whatever the file's rate: a block of a file at a very
// low rate (1 Hz) stands for thousands of times as many, which must not all be made at once.
constexpr size_t kReadySamples = 8192;

// Scales by 32768, so 0.5 becomes 16384 and -1.0 becomes -32768. 1.0 would give 32768, one more
// than fits, hence the clamp before the cast.
int16_t ToSample(float value)
{
    float scaled = value * 32768.0f;
    if (scaled > 32767.0f)
        return 32767;
    if (scaled < -32768.0f)
        return -32768;
    return static_cast<int16_t>(lrintf(scaled));
}

struct RawFormat {
    const char *name;
    int sndfile; // libsndfile's subtype and byte order
};
constexpr RawFormat kRawFormatTable[] = {
    {"s8", SF_FORMAT_PCM_S8},
    {"u8", SF_FORMAT_PCM_U8},
    {"s16le", SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
    {"s16be", SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
    {"s24le", SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE},
    {"s32le", SF_FORMAT_PCM_32 | SF_ENDIAN_LITTLE},
    {"f32le", SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE},
};

const RawFormat *FindRawFormat(const std::string &name)
{
    for (const RawFormat &format : kRawFormatTable) {
        if (name == format.name)
            return &format;
    }
    return nullptr;
}

} // namespace

bool IsRawFormat(const std::string &name) { return FindRawFormat(name) != nullptr; }

struct SoundReader::State {
    SNDFILE *file = nullptr;
    SF_INFO info{};
    soxr_t resampler = nullptr; // null at the module's rate
    std::vector<float> block;   // interleaved frames as read
    std::vector<float> mono;
    size_t monoAt = 0;          // frames of `mono` the resampler has taken
    std::vector<float> ready;   // at 8000 Hz, not yet handed out
    // Index of the first sample in `ready` not yet handed out; when it reaches the size, the
    // buffer is refilled.
    size_t readyAt = 0;
    bool inputDone = false;
    // Separate from inputDone: the file may be at its end while the resampler still holds samples.
    bool flushed = false;

    // Also frees what an Open that failed halfway left behind.
    ~State()
    {
        if (resampler)
            soxr_delete(resampler);
        if (file)
            sf_close(file);
    }
};

SoundReader::SoundReader() : m_state(std::make_unique<State>()) {}
SoundReader::~SoundReader() = default;

bool SoundReader::Open(const std::string &path, std::string &error, const RawLayout *raw)
{
    State &s = *m_state;
    if (raw) {
        // Headerless: libsndfile reads what the info it is handed says.
        const RawFormat *format = FindRawFormat(raw->format);
        if (!format) {
            error = "unknown raw format \"" + raw->format + "\"";
            return false;
        }
        s.info.samplerate = raw->rate;
        s.info.channels = raw->channels;
        s.info.format = SF_FORMAT_RAW | format->sndfile;
    }
    s.file = path == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &s.info, 0) : sf_open(path.c_str(), SFM_READ, &s.info);
    if (!s.file) {
        error = path + ": not a readable audio file (" + sf_strerror(nullptr) + ")";
        return false;
    }
    if (s.info.channels < 1 || s.info.samplerate < 1) {
        error = path + ": not a readable audio file (no channels or no rate)";
        return false;
    }
    if (s.info.samplerate != static_cast<int>(kModuleRate)) {
        soxr_error_t failure = nullptr;
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        s.resampler = soxr_create(s.info.samplerate, kModuleRate, 1, &failure, &io, &quality, nullptr);
        if (!s.resampler) {
            error = path + ": cannot resample: " + (failure ? failure : "soxr");
            return false;
        }
    }
    s.block.resize(kBlockFrames * static_cast<size_t>(s.info.channels));
    return true;
}

double SoundReader::Seconds() const
{
    const State &s = *m_state;
    // A stream on a pipe claims the largest count it can.
    if (s.info.frames <= 0 || s.info.frames == SF_COUNT_MAX || s.info.samplerate <= 0)
        return 0;
    return static_cast<double>(s.info.frames) / s.info.samplerate;
}

bool SoundReader::Read(std::vector<int16_t> &samples, size_t count, std::string &error)
{
    State &s = *m_state;
    samples.clear();
    while (samples.size() < count) {
        if (s.readyAt < s.ready.size()) {
            size_t take = std::min(count - samples.size(), s.ready.size() - s.readyAt);
            for (size_t i = 0; i < take; ++i)
                samples.push_back(ToSample(s.ready[s.readyAt + i]));
            s.readyAt += take;
            continue;
        }
        if (s.flushed || (s.inputDone && !s.resampler && s.monoAt == s.mono.size()))
            break;
        s.ready.clear();
        s.readyAt = 0;
        if (s.monoAt == s.mono.size() && !s.inputDone) {
            s.mono.clear();
            s.monoAt = 0;
            sf_count_t frames = sf_readf_float(s.file, s.block.data(), static_cast<sf_count_t>(kBlockFrames));
            if (frames <= 0) {
                s.inputDone = true;
                if (sf_error(s.file) != SF_ERR_NO_ERROR) {
                    error = std::string("cannot read on: ") + sf_strerror(s.file);
                    return false;
                }
            }
            for (sf_count_t f = 0; f < frames; ++f) {
                float sum = 0;
                for (int c = 0; c < s.info.channels; ++c)
                    sum += s.block[static_cast<size_t>(f * s.info.channels + c)];
                s.mono.push_back(sum / static_cast<float>(s.info.channels));
            }
        }
        if (!s.resampler) {
            s.ready.swap(s.mono);
            s.mono.clear();
            s.monoAt = 0;
            continue;
        }
        // As much of the block as fills kReadySamples goes in; the rest waits for the next
        // turn. Once the file is read, the resampler gives out what its filter still holds.
        s.ready.resize(kReadySamples);
        size_t taken = 0;
        size_t produced = 0;
        const bool draining = s.monoAt == s.mono.size();
        soxr_error_t failure =
            draining ? soxr_process(s.resampler, nullptr, 0, nullptr, s.ready.data(), s.ready.size(), &produced)
                     : soxr_process(s.resampler, s.mono.data() + s.monoAt, s.mono.size() - s.monoAt, &taken,
                                    s.ready.data(), s.ready.size(), &produced);
        if (failure) {
            error = std::string("cannot resample: ") + failure;
            return false;
        }
        s.monoAt += taken;
        s.ready.resize(produced);
        // Drained only when the file is read, and then once nothing more comes.
        if (draining && s.inputDone && produced == 0)
            s.flushed = true;
    }
    return true;
}

// Opens the file without decoding any samples, so a later read can still fail.
bool CanReadSoundFile(const std::string &path, std::string &error)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = path + ": not a readable audio file (" + sf_strerror(nullptr) + ")";
        return false;
    }
    sf_close(file);
    return true;
}

bool WriteWavFile(const std::string &path, const std::vector<int16_t> &samples, uint16_t codecId, std::string &error)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(kModuleRate);
    info.channels = 1;
    // The samples passed in are linear 16-bit in every case; libsndfile encodes them for A-law and
    // mu-law. Any other codec id gives 16-bit PCM.
    int subtype = codecId == CODEC_PCMA ? SF_FORMAT_ALAW : codecId == CODEC_PCMU ? SF_FORMAT_ULAW : SF_FORMAT_PCM_16;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    sf_count_t written = sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closed before the count is checked, so both outcomes release the file.
    sf_close(file);
    if (written != static_cast<sf_count_t>(samples.size())) {
        error = "cannot write " + path + ": disk full?";
        return false;
    }
    return true;
}
