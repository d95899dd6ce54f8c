#include "ToolFiles.h"

#include <math.h>
#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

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
    size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> data(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f) {
        auto value = static_cast<int16_t>(lrint(amplitude * 32767 * sin(2 * M_PI * hz * static_cast<double>(f) / rate)));
        for (int c = 0; c < channels; ++c)
            data[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] = value;
    }
    bool ok = sf_writef_short(file, data.data(), static_cast<sf_count_t>(frames)) == static_cast<sf_count_t>(frames);
    return sf_close(file) == 0 && ok;
}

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
    sf_count_t got = sf_read_short(file, info.samples.data(), static_cast<sf_count_t>(info.samples.size()));
    info.samples.resize(static_cast<size_t>(got));
    sf_close(file);
    return true;
}

std::string ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

namespace {

// A tone is quieter than a quarter of its peak for a twelfth of its period around each zero
// crossing (within 15 degrees of it): quiet for twice that, or 3 samples, is silence.
size_t ShortestGap(int rate, double hz)
{
    return std::max<size_t>(3, static_cast<size_t>(ceil(rate / hz / 6)));
}

// Share of the power of samples[first, last) at `hz` (Goertzel: a pure tone of N samples has
// power energy * N / 2 at its frequency), and their energy.
double ToneShare(const std::vector<int16_t> &samples, size_t first, size_t last, int rate, double hz, double &energy)
{
    double coefficient = 2 * cos(2 * M_PI * hz / rate), s1 = 0, s2 = 0;
    energy = 0;
    for (size_t i = first; i < last; ++i) {
        double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += static_cast<double>(samples[i]) * samples[i];
    }
    double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return energy > 0 ? power / (energy * static_cast<double>(last - first) / 2) : 0;
}

} // namespace

ToneFound FindTone(const std::vector<int16_t> &samples, int rate, double hz)
{
    ToneFound found;
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, abs(static_cast<int>(s)));
    if (peak == 0 || rate <= 0)
        return found;
    const auto loud = [&](size_t i) { return abs(static_cast<int>(samples[i])) >= peak / 4; };
    size_t first = 0, last = samples.size();
    while (first < last && !loud(first))
        ++first;
    while (last > first && !loud(last - 1))
        --last;
    const size_t shortestGap = ShortestGap(rate, hz);
    double weighed = 0, total = 0;
    size_t sounding = 0;
    for (size_t start = first; start < last;) {
        // A piece ends where silence begins; the silence, where the tone is loud again.
        size_t end = start, quiet = 0;
        while (end < last && quiet < shortestGap) {
            quiet = loud(end) ? 0 : quiet + 1;
            ++end;
        }
        if (quiet >= shortestGap)
            end -= quiet;
        double energy = 0;
        const double share = ToneShare(samples, start, end, rate, hz, energy);
        weighed += share * energy;
        total += energy;
        sounding += end - start;
        start = end;
        if (start < last) {
            const size_t silence = start;
            while (!loud(start))
                ++start;
            ++found.gaps;
            found.gapSeconds += static_cast<double>(start - silence) / rate;
        }
    }
    found.seconds = static_cast<double>(sounding) / rate;
    found.share = total > 0 ? weighed / total : 0;
    return found;
}

std::string ToneFound::Describe() const
{
    std::ostringstream text;
    text << seconds << " s of tone, " << share << " of its power at the tone's frequency";
    if (gaps > 0)
        text << ", in " << gaps + 1 << " pieces between " << gaps << " silences of " << gapSeconds * 1000
             << " ms together";
    return text.str();
}

} // namespace zrtest
