/*
 * Synthesises speech-like test sound, writes it to sound files through libsndfile, decodes MP3
 * with the mpg123 program and measures how closely a decoded sound follows its source. WriteWav
 * lays voices from SpeechLike out over channels. On the way back DecodeMp3 yields interleaved
 * 16-bit samples, Channel picks one channel as floats, and Compare finds its delay against the
 * source before judging it at that delay. The synthesis uses no randomness, so equal arguments
 * give the same source again for the comparison.
 */
#include "testkit/TestAudio.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "testkit/Correlation.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Voice {
    double fF0;        // Hz
    double fSyllables; // envelope cycles per second
};
constexpr Voice kVoices[] = {{140.0, 3.3}, {197.0, 4.1}};

// Two formant bumps over a floor, roughly the spectrum of an open vowel.
double FormantWeight(double fHz)
{
    // Each bump falls to half its height at its half-width: the first is 1 at 600 Hz and 0.5 at
    // 350 and 850 Hz. The floor of 0.05 keeps the high harmonics from vanishing.
    const double a = (fHz - 600.0) / 250.0;
    const double b = (fHz - 1700.0) / 400.0;
    return 1.0 / (1.0 + a * a) + 0.5 / (1.0 + b * b) + 0.05;
}

} // namespace

double MaxHzFor(int nRate)
{
    // The share of the rate stays below the Nyquist frequency of half of it: 8000 Hz gives 2800
    // Hz, while 44100 Hz would give 15435 and is capped at 8000.
    return std::min(0.35 * nRate, 8000.0);
}

std::vector<float> SpeechLike(int nVoice, int nRate, double fSeconds, double fMaxHz)
{
    const Voice &voice = kVoices[nVoice];
    // A pitch glide of +-5% at 0.7 Hz; the phase is the integral of the instantaneous pitch.
    constexpr double kGlide = 0.05;
    constexpr double kGlideHz = 0.7;
    // The highest harmonic must stay under the limit even at the top of the glide: for voice 0 and
    // 2800 Hz, 2800 / 147 gives 19 harmonics, the last reaching 2793 Hz. At least one is always
    // made.
    const int nHarmonics = std::max(1, static_cast<int>(fMaxHz / (voice.fF0 * (1 + kGlide))));
    std::vector<double> vecWeights(nHarmonics);
    double fSum = 0.0;
    for (int k = 0; k < nHarmonics; ++k) {
        vecWeights[k] = FormantWeight((k + 1) * voice.fF0);
        fSum += vecWeights[k];
    }
    // With the weights summing to 0.5 after scaling and an envelope of at most 1, no sample
    // exceeds 0.5 in size, so nothing clips.
    const double fScale = 0.5 / fSum;
    const size_t nSamples = static_cast<size_t>(fSeconds * nRate);
    std::vector<float> vecOut(nSamples);
    for (size_t n = 0; n < nSamples; ++n) {
        const double t = static_cast<double>(n) / nRate;
        const double fPhase = 2 * kPi * voice.fF0 * (t - kGlide / (2 * kPi * kGlideHz) * std::cos(2 * kPi * kGlideHz * t));
        // Swings between 0.3 and 1, so the sound never falls silent between syllables; the voice
        // number shifts the phase.
        const double fEnvelope = 0.3 + 0.7 * (0.5 - 0.5 * std::cos(2 * kPi * voice.fSyllables * t + nVoice));
        double fValue = 0.0;
        // The phase offset growing with k * k keeps the harmonics from all peaking together.
        for (int k = 0; k < nHarmonics; ++k)
            fValue += vecWeights[k] * std::sin((k + 1) * fPhase + 0.7 * k * k);
        vecOut[n] = static_cast<float>(fScale * fEnvelope * fValue);
    }
    return vecOut;
}

bool WriteWav(const std::string &strPath, const ZRWavLayout &layout)
{
    const int nChannels = static_cast<int>(layout.vecVoices.size());
    std::vector<std::vector<float>> vecSignals;
    // Both voices are made whatever the layout uses, so that a voice number indexes vecSignals
    // directly.
    for (int nVoice : {0, 1})
        vecSignals.push_back(SpeechLike(nVoice, layout.nRate, layout.fSeconds, MaxHzFor(layout.nRate)));
    const size_t nFrames = vecSignals[0].size();
    std::vector<float> vecInterleaved(nFrames * nChannels);
    for (size_t n = 0; n < nFrames; ++n) {
        for (int c = 0; c < nChannels; ++c) {
            const int nVoice = layout.vecVoices[c];
            // A negative voice number leaves the channel silent.
            vecInterleaved[n * nChannels + c] = nVoice < 0 ? 0.0f : vecSignals[nVoice][n];
        }
    }
    SF_INFO info{};
    info.samplerate = layout.nRate;
    info.channels = nChannels;
    info.format = layout.nFormat;
    SNDFILE *pFile = sf_open(strPath.c_str(), SFM_WRITE, &info);
    if (!pFile)
        return false;
    bool bOk = true;
    // The channel map belongs to the file's header, so it is set before any frames are written; if
    // it is refused, no frames are written and the result is false.
    if (!layout.vecChannelMap.empty())
        bOk = sf_command(pFile, SFC_SET_CHANNEL_MAP_INFO, const_cast<int *>(layout.vecChannelMap.data()),
                         static_cast<int>(layout.vecChannelMap.size() * sizeof(int))) == SF_TRUE;
    bOk = bOk && sf_writef_float(pFile, vecInterleaved.data(), nFrames) == static_cast<sf_count_t>(nFrames);
    // sf_close stands first so that the file is closed even after an earlier failure, and its own
    // error counts too.
    return sf_close(pFile) == 0 && bOk;
}

bool WriteFloatWav(const std::string &strPath, int nRate, const std::vector<float> &vecSamples)
{
    SF_INFO info{};
    info.samplerate = nRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *pFile = sf_open(strPath.c_str(), SFM_WRITE, &info);
    if (!pFile)
        return false;
    const sf_count_t nWritten = sf_writef_float(pFile, vecSamples.data(), static_cast<sf_count_t>(vecSamples.size()));
    return sf_close(pFile) == 0 && nWritten == static_cast<sf_count_t>(vecSamples.size());
}

bool DecodeMp3(const std::string &strMp3Path, std::vector<int16_t> &vecPcm)
{
    const std::string strRawPath = strMp3Path + ".raw";
    const std::string strCommand = "mpg123 -q -s '" + strMp3Path + "' > '" + strRawPath + "'";
    if (std::system(strCommand.c_str()) != 0)
        return false;
    const std::vector<uint8_t> vecBytes = ReadFile(strRawPath);
    std::remove(strRawPath.c_str());
    // Two bytes make a sample and an odd last byte is dropped: 5 bytes give 2 samples. The bytes
    // are copied as they are, in the machine's own order.
    vecPcm.resize(vecBytes.size() / 2);
    std::copy(vecBytes.begin(), vecBytes.begin() + vecPcm.size() * 2, reinterpret_cast<uint8_t *>(vecPcm.data()));
    return !vecPcm.empty();
}

std::vector<float> Channel(const std::vector<int16_t> &vecPcm, int nChannels, int nIndex)
{
    // A last frame that is not whole is dropped: 5 samples in 2 channels give 2 frames, and index
    // 1 takes samples 1 and 3. Dividing by 32768 maps the lowest value to -1.
    std::vector<float> vecOut(vecPcm.size() / nChannels);
    for (size_t n = 0; n < vecOut.size(); ++n)
        vecOut[n] = vecPcm[n * nChannels + nIndex] / 32768.0f;
    return vecOut;
}

namespace {

// Pearson's correlation from the sums over n pairs (s, d): of s*d, s, s*s, d and d*d.
double Pearson(double fSd, double fS, double fSs, double fD, double fDd, size_t nCount)
{
    if (nCount == 0)
        return 0.0;
    const double n = static_cast<double>(nCount);
    const double fCov = fSd - fS * fD / n;
    const double fVar = (fSs - fS * fS / n) * (fDd - fD * fD / n);
    // A constant side has no variance, and rounding may even make it slightly negative; both give
    // 0 instead of a division by zero or a root of a negative number.
    return fVar > 0 ? fCov / std::sqrt(fVar) : 0.0;
}

// Pairs of `source` and `decoded` that a lag leaves: source[n] with decoded[n + nLag].
size_t Overlap(const std::vector<float> &source, const std::vector<float> &decoded, size_t nLag)
{
    // The inner min keeps the unsigned subtraction from wrapping when the lag passes the end: 100
    // decoded samples at lag 150 leave 0 pairs. With 100 source and 120 decoded samples, lag 30
    // leaves 90.
    return std::min(source.size(), decoded.size() - std::min(decoded.size(), nLag));
}

} // namespace

double CorrelationAt(const std::vector<float> &source, const std::vector<float> &decoded, int nLag)
{
    const size_t nCount = Overlap(source, decoded, static_cast<size_t>(nLag));
    double fSs = 0, fDd = 0, fSd = 0, fS = 0, fD = 0;
    for (size_t n = 0; n < nCount; ++n) {
        const double s = source[n];
        const double d = decoded[n + nLag];
        fS += s;
        fD += d;
        fSs += s * s;
        fDd += d * d;
        fSd += s * d;
    }
    return Pearson(fSd, fS, fSs, fD, fDd, nCount);
}

ZRSimilarity Compare(const std::vector<float> &source, const std::vector<float> &decoded, int nMaxLag)
{
    // The lag is searched on a short stretch, then everything is measured at the lag found.
    const std::vector<float> probe(source.begin(), source.begin() + std::min<size_t>(source.size(), 4096));
    ZRSimilarity result;
    // The decoded sound is silence past its end, so the products at each lag are those of
    // its pairs alone.
    const std::vector<double> cross = zrtest::CrossProducts(decoded, probe.data(), probe.size(), 0, nMaxLag);
    const zrtest::PrefixSums probeSums(probe, false), probeSquares(probe, true);
    const zrtest::PrefixSums decodedSums(decoded, false), decodedSquares(decoded, true);
    // Below any correlation, so lag 0 is always taken first; the strict comparison then keeps the
    // smallest lag on a tie.
    double fBest = -2.0;
    for (int nLag = 0; nLag <= nMaxLag; ++nLag) {
        const size_t nCount = Overlap(probe, decoded, static_cast<size_t>(nLag));
        const long nEnd = static_cast<long>(nCount);
        const double f = Pearson(cross[static_cast<size_t>(nLag)], probeSums.Over(0, nEnd), probeSquares.Over(0, nEnd),
                                 decodedSums.Over(nLag, nLag + nEnd), decodedSquares.Over(nLag, nLag + nEnd), nCount);
        if (f > fBest) {
            fBest = f;
            result.nLag = nLag;
        }
    }
    result.fCorrelation = CorrelationAt(source, decoded, result.nLag);
    // Complete means that every source sample has a partner: 1000 samples at lag 50 need 1050
    // decoded ones.
    result.bComplete = decoded.size() >= source.size() + result.nLag;
    const size_t nCount = std::min(source.size(), decoded.size() - std::min(decoded.size(), static_cast<size_t>(result.nLag)));
    double fSs = 0, fSd = 0;
    for (size_t n = 0; n < nCount; ++n) {
        fSs += static_cast<double>(source[n]) * source[n];
        fSd += static_cast<double>(source[n]) * decoded[n + result.nLag];
    }
    // The least-squares gain, which leaves the smallest noise, so a mere change of level is not
    // counted as noise: a decoded sound at exactly half the level gives 0.5 and no remainder.
    const double fGain = fSs > 0 ? fSd / fSs : 0.0;
    double fSignal = 0, fNoise = 0;
    for (size_t n = 0; n < nCount; ++n) {
        const double s = fGain * source[n];
        const double e = decoded[n + result.nLag] - s;
        fSignal += s * s;
        fNoise += e * e;
    }
    // A signal with 100 times the power of the noise gives 20 dB. 999 stands in for infinity when
    // there is no noise, which includes having no pairs at all.
    result.fSnrDb = fNoise > 0 ? 10 * std::log10(fSignal / fNoise) : 999.0;
    return result;
}

std::vector<uint8_t> ReadFile(const std::string &strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    // Stream buffer iterators take the bytes raw, without skipping white space. A file that cannot
    // be opened gives an empty vector, just as an empty file does.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
