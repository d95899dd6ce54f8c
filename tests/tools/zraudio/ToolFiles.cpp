/*
 * Builds test tones and reads sound files through libsndfile, moves raw bytes through standard
 * streams, and hands recordings to the shared tone meter, keeping no state between calls.
 */
#include "ToolFiles.h"

#include <math.h>
#include <sndfile.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace zrtest {

bool WriteToneWav(const std::string &path, int rate, int channels, double seconds, double hz, double amplitude)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    // The fraction of a frame is cut off: 0.5 s at 8000 Hz gives 4000 frames, and 0 s a file with
    // a header and no sound.
    size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> data(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f) {
        auto value = static_cast<int16_t>(lrint(amplitude * 32767 * sin(2 * M_PI * hz * static_cast<double>(f) / rate)));
        for (int c = 0; c < channels; ++c)
            data[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] = value;
    }
    bool ok = sf_writef_short(file, data.data(), static_cast<sf_count_t>(frames)) == static_cast<sf_count_t>(frames);
    // Closing comes first in the test, so the file is closed even after a short write.
    return sf_close(file) == 0 && ok;
}

// When the file does not open, `info` keeps what it held before.
bool ReadSound(const std::string &path, SoundInfo &info)
{
    SF_INFO sf{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &sf);
    if (!file)
        return false;
    info.rate = sf.samplerate;
    info.channels = sf.channels;
    info.format = sf.format;
    info.samples.resize(static_cast<size_t>(sf.frames * sf.channels));
    // libsndfile converts to 16 bits here, so G.711 files also give linear samples, channels
    // interleaved.
    sf_count_t got = sf_read_short(file, info.samples.data(), static_cast<sf_count_t>(info.samples.size()));
    // Fewer samples may come than the header promised; the unread tail is dropped.
    info.samples.resize(static_cast<size_t>(got));
    sf_close(file);
    return true;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

ToneFound FindTone(const std::vector<int16_t> &samples, int rate, double hz)
{
    return MeasureTone(samples.data(), samples.size(), rate, hz);
}

} // namespace zrtest
