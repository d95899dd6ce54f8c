// The converter gives the same MP3 on Windows as on Linux. On Linux this test checks the
// recorded digests against the machine's own libmp3lame and libsndfile, which is how they were
// recorded; on Windows (under wine) against the DLLs built from the same Debian sources.
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "ReferenceWavs.h"
#include "testkit/TempDir.h"
#include "ZRBase/ZRCodec.h"

namespace zrref {
// Test names say which file; the bytes of the record would say nothing.
void PrintTo(const ReferenceWav &wav, std::ostream *pOut)
{
    *pOut << wav.pszName;
}
} // namespace zrref

namespace {

class Wav2Mp3Reference : public testing::TestWithParam<zrref::ReferenceWav> {
protected:
    zrtest::CTempDir m_dir;
};

TEST_P(Wav2Mp3Reference, GivesTheLinuxBuildsMp3ByteForByte)
{
    const zrref::ReferenceWav &ref = GetParam();
    const std::string strWav = m_dir / "in.wav";
    const std::string strMp3 = m_dir / "out.mp3";
    const std::vector<uint8_t> wav = zrref::MakeWav(ref);
    ASSERT_TRUE(zrref::WriteAll(strWav, wav));
    // The input first: were it not the same bytes, the outputs could not be compared.
    char szWav[32];
    snprintf(szWav, sizeof szWav, "0x%016llX", static_cast<unsigned long long>(zrref::Fnv1a64(wav)));
    ASSERT_EQ(zrref::Fnv1a64(wav), ref.nWavDigest) << "WAV digest " << szWav;

    ASSERT_EQ(ConvertWav2Mp3(strWav.c_str(), strMp3.c_str(), 7), 0);
    const std::vector<uint8_t> mp3 = zrref::ReadAll(strMp3);
    char szMp3[32];
    snprintf(szMp3, sizeof szMp3, "0x%016llX", static_cast<unsigned long long>(zrref::Fnv1a64(mp3)));
    EXPECT_EQ(mp3.size(), ref.nMp3Bytes);
    EXPECT_EQ(zrref::Fnv1a64(mp3), ref.nMp3Digest) << "MP3 digest " << szMp3 << ", " << mp3.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, Wav2Mp3Reference, testing::ValuesIn(zrref::ReferenceWavs()),
                         [](const auto &info) {
                             std::string strName = info.param.pszName;
                             for (char &c : strName)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return strName;
                         });

} // namespace
