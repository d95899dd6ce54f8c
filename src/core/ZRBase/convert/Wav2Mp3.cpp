// WAV to MP3 conversion with libsndfile and LAME. The files of this folder are the only part of
// the base library that needs either, and Libraries.cpp the only one that reaches them.
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "ZRBase/ZRCodec.h"
#include "ZRBase/ZRTypes.h"
#include "convert/Downmix.h"
#include "convert/Libraries.h"
#include "convert/Mp3Encoder.h"
#include "convert/Mp3Settings.h"
#include "convert/TempFile.h"
#include "convert/WavReader.h"

namespace {

// Samples (all channels together) read and encoded per step: 1 s of 8 kHz mono, under 0.1 s of
// 44.1 kHz stereo. Large enough that per-call costs vanish beside the encoding, small enough
// that memory stays flat whatever the file's length.
constexpr int kBlockSamples = 8192;

// LAME's quality scale: 0 best (slowest) to 9 fastest.
constexpr int kBestQuality = 0;
constexpr int kFastestQuality = 9;

// Below this input rate the encoder, which writes at 8 kHz at the least, would make thousands
// of output samples per input sample: a 500 KB WAV at 8 Hz becomes 17 hours of MP3. No voice
// prompt is recorded that slowly, so such a file is refused before anything is written.
constexpr int kMinInputRate = 1000;

// One conversion at a time in the process: callers share one destination ("tmp.mp3") and
// expect the file they waited for to be the one they asked for, and LAME fills some tables
// shared by all encoders on first use, without a lock.
std::mutex g_convertMutex;

// Frames per step. When LAME resamples up it makes more samples than it is given; fewer input
// frames keep its output, and so its buffer, within the same bound.
int BlockFrames(int nInRate, int nInChannels, int nOutRate)
{
    long long nFrames = kBlockSamples / nInChannels;
    if (nOutRate > nInRate)
        nFrames = nFrames * nInRate / nOutRate;
    return nFrames < 1 ? 1 : static_cast<int>(nFrames);
}

int Convert(const char *pszWavPath, const char *pszMp3Path, int nQuality)
{
    const ZRConvertLibraries *pLibs = ConvertLibraries();
    if (!pLibs)
        return ERR_FAIL;
    CZRWavReader reader(*pLibs);
    if (reader.Open(pszWavPath) != 0)
        return ERR_FAIL;
    const int nInRate = reader.GetRate();
    const int nInChannels = reader.GetChannels();
    if (nInRate < kMinInputRate)
        return ERR_FAIL;
    const ZRMp3Settings settings = ChooseMp3Settings(nInRate, nInChannels);
    const int nFrames = BlockFrames(nInRate, nInChannels, settings.nOutRate);

    CZRMp3Encoder encoder(*pLibs);
    if (encoder.Open(nInRate, settings, nQuality, nFrames) != 0)
        return ERR_FAIL;

    std::optional<CZRDownmix> downmix;
    if (nInChannels > settings.nChannels)
        downmix.emplace(nInChannels, reader.GetChannelMap());
    std::vector<float> vecIn(static_cast<size_t>(nFrames) * nInChannels);
    std::vector<float> vecMixed(downmix ? static_cast<size_t>(nFrames) * settings.nChannels : 0);

    // Created only now, so that an input or settings failure leaves the directory as it was.
    CZRTempFile out;
    if (out.Create(pszMp3Path) != 0)
        return ERR_FAIL;
    for (;;) {
        const int nRead = reader.Read(vecIn.data(), nFrames);
        if (nRead < 0)
            return ERR_FAIL;
        if (nRead == 0)
            break;
        const float *pPcm = vecIn.data();
        if (downmix) {
            downmix->Mix(pPcm, nRead, vecMixed.data());
            pPcm = vecMixed.data();
        }
        const int nBytes = encoder.Encode(pPcm, nRead);
        if (nBytes < 0 || out.Write(encoder.GetData(), nBytes) != 0)
            return ERR_FAIL;
    }
    const int nBytes = encoder.Flush();
    if (nBytes < 0 || out.Write(encoder.GetData(), nBytes) != 0)
        return ERR_FAIL;
    return out.Commit();
}

} // namespace

int ConvertWav2Mp3(const char *wavPath, const char *mp3Path, int quality)
{
    // An empty path names no file, like a null one.
    if (!wavPath || !mp3Path || !*wavPath || !*mp3Path)
        return ERR_INVALID_ARG;
    if (quality < kBestQuality || quality > kFastestQuality)
        return ERR_INVALID_ARG;
    // Buffers and names are standard containers, and on Windows the lock's state is made on its
    // first use: without memory for them the conversion fails here, since no exception may leave
    // the library (a 32-bit caller could not catch it).
    try {
        std::lock_guard<std::mutex> lock(g_convertMutex);
        return Convert(wavPath, mp3Path, quality);
    } catch (const std::exception &) {
        return ERR_FAIL;
    }
}
