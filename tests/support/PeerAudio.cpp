#include "PeerAudio.h"

#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace zrtest {

namespace {

// Several words, with the pauses and plosives of running speech.
const char *const kSentence = "Every sound is heard whole: the first syllable, the quiet pause, and the very last word.";

// Where a signal first grows louder than a soft consonant.
long Onset(const std::vector<int16_t> &samples)
{
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(static_cast<int>(samples[i])) > 1000)
            return static_cast<long>(i);
    }
    return -1;
}

} // namespace

bool MakeSpeech(const PulseServer &server, const std::string &rawPath, std::vector<int16_t> &samples,
                std::string &error)
{
    const std::string spoken = rawPath + ".spoken.wav";
    if (server.RunClient({"espeak-ng", "-w", spoken, kSentence}) != 0) {
        error = "espeak-ng did not speak (is it installed? scripts/setup installs it)";
        return false;
    }
    // Without dither (-D): sox's dither is random, and the same speech every run keeps the
    // comparisons repeatable. (G.726 decoders that round differently from each other drift apart
    // by more or less on different inputs.)
    if (server.RunClient({"sox", spoken, "-D", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t",
                          "raw", rawPath}) != 0) {
        error = "sox did not resample the speech to 8000 Hz";
        return false;
    }
    samples = ReadSamples(rawPath);
    if (samples.size() < 8000) {
        error = "the speech is shorter than a second";
        return false;
    }
    return true;
}

bool RunFfmpeg(const PulseServer &server, const std::vector<std::string> &args)
{
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    command.insert(command.end(), args.begin(), args.end());
    return server.RunClient(command) == 0;
}

std::vector<uint8_t> ReadFileBytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<int16_t> ReadSamples(const std::string &path)
{
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

Alignment Align(const std::vector<int16_t> &recorded, const std::vector<int16_t> &reference)
{
    Alignment best;
    const long nRecordedOnset = Onset(recorded), nReferenceOnset = Onset(reference);
    if (nRecordedOnset < 0 || nReferenceOnset < 0 || reference.empty())
        return best;
    double referenceEnergy = 0;
    for (int16_t s : reference)
        referenceEnergy += static_cast<double>(s) * s;
    // A codec's decoders differ in the onset by a few samples at most; a packet either way is
    // plenty.
    const long nGuess = nRecordedOnset - nReferenceOnset;
    for (long offset = nGuess - 480; offset <= nGuess + 480; ++offset) {
        if (offset < 0 || offset + static_cast<long>(reference.size()) > static_cast<long>(recorded.size()))
            continue;
        double cross = 0, energy = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            const double r = recorded[static_cast<size_t>(offset) + i];
            cross += r * reference[i];
            energy += r * r;
        }
        const double correlation = energy > 0 ? cross / std::sqrt(energy * referenceEnergy) : 0;
        if (correlation > best.correlation) {
            best.correlation = correlation;
            best.offset = offset;
        }
    }
    return best;
}

} // namespace zrtest
