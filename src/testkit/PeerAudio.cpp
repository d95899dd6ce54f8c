#include "testkit/PeerAudio.h"

#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "testkit/Correlation.h"

namespace zrtest {

namespace {

// Several words, with the pauses and plosives of running speech.
const char *const kSentence = "Every sound is heard whole: the first syllable, the quiet pause, and the very last word.";

// Below this a stretch counts as silence: a quiet breath of speech, or a server that ran dry.
constexpr int kQuiet = 100;

bool Quiet(const int16_t *samples, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (std::abs(static_cast<int>(samples[i])) >= kQuiet)
            return false;
    }
    return true;
}

struct Sums {
    double cross = 0, recorded = 0, reference = 0;
    double Correlation() const { return recorded > 0 && reference > 0 ? cross / std::sqrt(recorded * reference) : 0; }
};

Sums SumsAt(const std::vector<int16_t> &recorded, size_t nAt, const int16_t *reference, size_t count)
{
    Sums sums;
    for (size_t i = 0; i < count; ++i) {
        const double r = recorded[nAt + i], f = reference[i];
        sums.cross += r * f;
        sums.recorded += r * r;
        sums.reference += f * f;
    }
    return sums;
}

// The state of a piecewise match: where the next piece is expected, and the sums so far.
struct Piecewise {
    const std::vector<int16_t> &recorded;
    size_t nNext;
    Sums total;
    PiecewiseMatch match;

    // A run dry of up to half a second is looked past.
    static constexpr size_t kLongestGap = 4000;
    static constexpr size_t kSmallestPiece = 60;
    static constexpr double kAlike = 0.99;
    static constexpr size_t kShortestGap = 16; // 2 ms: a server runs dry by a block at least

    void Place(const int16_t *piece, size_t count)
    {
        if (nNext + count > recorded.size()) {
            // Not (yet) in the recording: its part of the correlation is lost.
            for (size_t i = 0; i < count; ++i)
                total.reference += static_cast<double>(piece[i]) * piece[i];
            return;
        }
        // Silence has nothing to line up by, and most pieces follow on where the last ended.
        // Two G.726 decoders that round differently stay above 0.99 piece by piece; a piece
        // that a run dry cuts into falls well below.
        if (Quiet(piece, count) || SumsAt(recorded, nNext, piece, count).Correlation() >= kAlike) {
            Accept(nNext, piece, count);
            return;
        }
        // A run dry inserts silence: the piece may start behind silence that follows, and behind
        // the end of a smallest piece that silence cut into and that was placed before it. More
        // sound than that between two pieces is sound that does not belong there.
        size_t nBest = nNext;
        double dBest = -2;
        size_t nLoud = 0;
        for (size_t at = nNext; at + count <= recorded.size() && at <= nNext + kLongestGap; ++at) {
            const double d = SumsAt(recorded, at, piece, count).Correlation();
            if (d > dBest) {
                dBest = d;
                nBest = at;
            }
            if (std::abs(static_cast<int>(recorded[at])) >= kQuiet && ++nLoud > kSmallestPiece)
                break;
        }
        if (dBest < kAlike && count >= 2 * kSmallestPiece) {
            Place(piece, count / 2);
            Place(piece + count / 2, count - count / 2);
            return;
        }
        // Shorter moves are a piece finding its best fit a sample or two off.
        if (nBest >= nNext + kShortestGap)
            ++match.gaps;
        // A smallest piece that silence cut into cannot be alike where it is placed; it is only
        // counted in the correlation.
        Accept(nBest, piece, count);
    }

    void Accept(size_t nAt, const int16_t *piece, size_t count)
    {
        const Sums sums = SumsAt(recorded, nAt, piece, count);
        total.cross += sums.cross;
        total.recorded += sums.recorded;
        total.reference += sums.reference;
        nNext = nAt + count;
    }
};

// Whether `recorded` from `nAt` on is `reference` sample for sample with nothing but silence
// put in, as a server that ran dry plays it (zeros; our streams restart after one frame, so
// it delays sound and never drops any): each recorded sample is either the reference's next or
// silence. Unlike the pieces' correlation this misses no sample, wherever a silence falls.
bool ExactPastSilence(const std::vector<int16_t> &recorded, size_t nAt, const std::vector<int16_t> &reference)
{
    size_t i = 0;
    for (size_t j = nAt; i < reference.size() && j < recorded.size(); ++j) {
        if (recorded[j] == reference[i])
            ++i;
        else if (recorded[j] != 0)
            return false;
    }
    return i == reference.size();
}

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
    const long nReference = static_cast<long>(reference.size());
    const double referenceEnergy = PrefixSums(reference, true).Over(0, nReference);
    // A codec's decoders differ in the onset by a few samples at most; a packet either way is
    // plenty.
    const long nGuess = nRecordedOnset - nReferenceOnset;
    constexpr long kReach = 480;
    const std::vector<double> cross =
        CrossProducts(recorded, reference.data(), reference.size(), nGuess - kReach, nGuess + kReach);
    const PrefixSums energies(recorded, true);
    for (long offset = nGuess - kReach; offset <= nGuess + kReach; ++offset) {
        if (offset < 0 || offset + nReference > static_cast<long>(recorded.size()))
            continue;
        const double energy = energies.Over(offset, offset + nReference);
        const double correlation =
            energy > 0 ? cross[static_cast<size_t>(offset - nGuess + kReach)] / std::sqrt(energy * referenceEnergy) : 0;
        if (correlation > best.correlation) {
            best.correlation = correlation;
            best.offset = offset;
        }
    }
    return best;
}

std::string PiecewiseMatch::Describe() const
{
    std::ostringstream text;
    text << "correlation " << correlation << (exact ? ", exact" : ", not exact") << ", " << gaps
         << " silences looked past";
    return text.str();
}

PiecewiseMatch MatchPiecewise(const std::vector<int16_t> &recorded, const std::vector<int16_t> &reference)
{
    // The start, from the whole: before any piece can have been lost.
    const long nReferenceOnset = Onset(reference);
    const Alignment start = Align(recorded, std::vector<int16_t>(reference.begin(), reference.begin() +
                                  static_cast<long>(std::min(reference.size(), static_cast<size_t>(
                                      std::max(0L, nReferenceOnset)) + 4800))));
    if (start.offset < 0)
        return PiecewiseMatch{};
    Piecewise state{recorded, static_cast<size_t>(start.offset), Sums{}, PiecewiseMatch{}};
    constexpr size_t kPiece = 480;
    for (size_t i = 0; i < reference.size(); i += kPiece)
        state.Place(&reference[i], std::min(kPiece, reference.size() - i));
    state.match.correlation = state.total.Correlation();
    state.match.exact = ExactPastSilence(recorded, static_cast<size_t>(start.offset), reference);
    return state.match;
}

} // namespace zrtest
