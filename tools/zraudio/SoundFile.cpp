#include "SoundFile.h"

#include <math.h>
#include <sndfile.h>
#include <soxr.h>

#include "ZRTypes.h"

namespace {

constexpr double kModuleRate = 8000;

int16_t ToSample(float value)
{
    float scaled = value * 32768.0f;
    if (scaled > 32767.0f)
        return 32767;
    if (scaled < -32768.0f)
        return -32768;
    return static_cast<int16_t>(lrintf(scaled));
}

} // namespace

bool ReadSoundFile(const std::string &path, std::vector<int16_t> &samples, std::string &error)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = path + ": not a readable audio file (" + sf_strerror(nullptr) + ")";
        return false;
    }
    std::vector<float> mono;
    std::vector<float> block(4096 * static_cast<size_t>(info.channels));
    sf_count_t frames;
    while ((frames = sf_readf_float(file, block.data(), 4096)) > 0) {
        for (sf_count_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (int c = 0; c < info.channels; ++c)
                sum += block[static_cast<size_t>(f * info.channels + c)];
            mono.push_back(sum / static_cast<float>(info.channels));
        }
    }
    sf_close(file);

    std::vector<float> resampled;
    if (info.samplerate == static_cast<int>(kModuleRate)) {
        resampled.swap(mono);
    } else {
        resampled.resize(static_cast<size_t>(ceil(static_cast<double>(mono.size()) * kModuleRate / info.samplerate)) + 16);
        size_t produced = 0;
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t failure = soxr_oneshot(info.samplerate, kModuleRate, 1, mono.data(), mono.size(), nullptr,
                                            resampled.data(), resampled.size(), &produced, &io, &quality, nullptr);
        if (failure) {
            error = path + ": cannot resample: " + failure;
            return false;
        }
        resampled.resize(produced);
    }
    samples.resize(resampled.size());
    for (size_t i = 0; i < resampled.size(); ++i)
        samples[i] = ToSample(resampled[i]);
    return true;
}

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
    int subtype = codecId == CODEC_PCMA ? SF_FORMAT_ALAW : codecId == CODEC_PCMU ? SF_FORMAT_ULAW : SF_FORMAT_PCM_16;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    sf_count_t written = sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    if (written != static_cast<sf_count_t>(samples.size())) {
        error = "cannot write " + path + ": disk full?";
        return false;
    }
    return true;
}
