// The base library's parts that differ on Windows or that nothing else checks there: how the WAV
// converter puts its result in place, G.711 without its Linux oracle (spandsp), by its own
// properties, and the signal's handlers in the record both ABIs' compilers make alike (a host
// built for the Microsoft ABI makes the other form: tests/windows/msvc/).
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "testkit/TempDir.h"
#include "ZRBase/ZRCodec.h"
#include "ZRBase/ZRSignal.h"
#include "ZRBase/ZRTypes.h"

namespace {

// A WAV file that libsndfile reads and LAME encodes: a quarter second of 8 kHz 16-bit mono.
void WriteShortWav(const std::string &strPath)
{
    const uint32_t nDataBytes = 4000;
    std::string strWav = "RIFF";
    auto put32 = [&](uint32_t n) { for (int i = 0; i < 4; ++i) strWav += static_cast<char>(n >> (8 * i)); };
    auto put16 = [&](uint32_t n) { for (int i = 0; i < 2; ++i) strWav += static_cast<char>(n >> (8 * i)); };
    put32(36 + nDataBytes);
    strWav += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(16000);
    put16(2);
    put16(16);
    strWav += "data";
    put32(nDataBytes);
    for (uint32_t i = 0; i < nDataBytes / 2; ++i)
        put16(static_cast<uint16_t>((i % 40) * 800));
    std::ofstream(strPath, std::ios::binary) << strWav;
}

std::string ReadText(const std::string &strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Windows' rename refuses an existing destination, and an open file can only be replaced by
// renaming it aside: what the converter does about a "tmp.mp3" that is there or being played.
class ConvertWav2Mp3OnWindows : public testing::Test {
protected:
    void SetUp() override
    {
        m_strWav = m_dir / "in.wav";
        m_strMp3 = m_dir / "tmp.mp3";
        WriteShortWav(m_strWav);
        std::ofstream(m_strMp3, std::ios::binary) << "older";
    }
    bool HoldsAnMp3() const
    {
        const std::string strMp3 = ReadText(m_strMp3);
        return strMp3.size() > 100 && static_cast<uint8_t>(strMp3[0]) == 0xFF;
    }

    zrtest::CTempDir m_dir;
    std::string m_strWav;
    std::string m_strMp3;
};

TEST_F(ConvertWav2Mp3OnWindows, ReplacesAnExistingDestination)
{
    ASSERT_EQ(ConvertWav2Mp3(m_strWav.c_str(), m_strMp3.c_str(), 7), 0);
    EXPECT_TRUE(HoldsAnMp3());
    EXPECT_EQ(m_dir.List(), (std::set<std::string>{"in.wav", "tmp.mp3"}));
}

TEST_F(ConvertWav2Mp3OnWindows, ReplacesADestinationThatAReaderHoldsOpenSharingDeletion)
{
    // As a player opens the file it streams.
    HANDLE hReader = CreateFileA(m_strMp3.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hReader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ConvertWav2Mp3(m_strWav.c_str(), m_strMp3.c_str(), 7), 0);
    EXPECT_TRUE(HoldsAnMp3());
    // The reader goes on reading the file it opened.
    char szOld[8] = {};
    DWORD nRead = 0;
    EXPECT_TRUE(ReadFile(hReader, szOld, 5, &nRead, nullptr));
    EXPECT_STREQ(szOld, "older");
    CloseHandle(hReader);
    // The old file, renamed aside and deleted, goes with the reader's last handle.
    EXPECT_EQ(m_dir.List(), (std::set<std::string>{"in.wav", "tmp.mp3"}));
}

TEST_F(ConvertWav2Mp3OnWindows, FailsAndKeepsADestinationThatAReaderHoldsWithoutSharingDeletion)
{
    // What Windows cannot do: a file opened without delete sharing (the C library's fopen) can
    // be neither replaced nor renamed while it is open.
    FILE *pReader = fopen(m_strMp3.c_str(), "rb");
    ASSERT_NE(pReader, nullptr);
    EXPECT_EQ(ConvertWav2Mp3(m_strWav.c_str(), m_strMp3.c_str(), 7), ERR_FAIL);
    fclose(pReader);
    EXPECT_EQ(ReadText(m_strMp3), "older");
    EXPECT_EQ(m_dir.List(), (std::set<std::string>{"in.wav", "tmp.mp3"}));
}

struct Law {
    const char *name;
    int (*encode)(const int16_t *, int, uint8_t *);
    int (*decode)(const uint8_t *, int, int16_t *);
    uint8_t negativeZero; // the one code that decodes to 0 but is not what 0 encodes to
    // The Recommendation's decoded values of three codes: the largest positive, the largest
    // negative and the smallest positive magnitude.
    struct Anchor {
        uint8_t code;
        int16_t value;
    } anchors[3];
};

const Law kLaws[] = {
    {"Alaw", EncodeAudioPCMA, DecodeAudioPCMA, 0, {{0xAA, 32256}, {0x2A, -32256}, {0xD5, 8}}},
    {"Ulaw", EncodeAudioPCMU, DecodeAudioPCMU, 0x7F, {{0x80, 32124}, {0x00, -32124}, {0xFE, 8}}},
};

class G711OnWindows : public testing::TestWithParam<Law> {};

TEST_P(G711OnWindows, EveryCodeSurvivesDecodingAndEncodingAgain)
{
    const Law &law = GetParam();
    uint8_t codes[256];
    for (int i = 0; i < 256; ++i)
        codes[i] = static_cast<uint8_t>(i);
    int16_t pcm[256];
    uint8_t again[256];
    ASSERT_EQ(law.decode(codes, 256, pcm), 256);
    ASSERT_EQ(law.encode(pcm, 256, again), 256);
    for (int i = 0; i < 256; ++i) {
        if (law.negativeZero && i == law.negativeZero)
            EXPECT_EQ(pcm[i], 0);
        else
            EXPECT_EQ(again[i], codes[i]) << "code " << i << " decodes to " << pcm[i];
    }
    for (const Law::Anchor &anchor : law.anchors)
        EXPECT_EQ(pcm[anchor.code], anchor.value) << "code " << int(anchor.code);
}

INSTANTIATE_TEST_SUITE_P(Laws, G711OnWindows, testing::ValuesIn(kLaws),
                         [](const testing::TestParamInfo<Law> &info) { return std::string(info.param.name); });

class CHandlers : public CZRObject {
public:
    int OnPlain(CZRObject *, uint32_t, void *, void *) { return ++nPlain; }
    virtual int OnVirtual(CZRObject *, uint32_t, void *, void *) { return ++nVirtual; }
    int nPlain = 0;
    int nVirtual = 0;
};

// In GCC's form a virtual function is 1 plus its offset in the table, odd where a function's
// address is even: both are called, and a record the library cannot call is refused, not called.
TEST(SignalHandlerOnWindows, GccsPlainAndVirtualHandlersAreCalledAndUncallableOnesRefused)
{
    IZRSignal signal(0);
    CHandlers handlers;
    const ZRSignalHandler plain = ZR_HANDLER(&CHandlers::OnPlain);
    const ZRSignalHandler virt = ZR_HANDLER(&CHandlers::OnVirtual);
    EXPECT_EQ(plain.nForm, ZRSignalHandler::kFormItanium);
    EXPECT_EQ(virt.nFunction & 1, 1u) << "GCC marks a virtual function by an odd first word";
    ASSERT_EQ(signal.Attach(&handlers, plain), ERR_OK);
    ASSERT_EQ(signal.Attach(&handlers, virt), ERR_OK);
    EXPECT_EQ(signal.Commit(nullptr, EVENT_AUDIO_FRAME, nullptr, nullptr), 2);
    EXPECT_EQ(handlers.nPlain, 1);
    EXPECT_EQ(handlers.nVirtual, 1);

    static const int s_nNotCode = 0;
    ZRSignalHandler data;
    data.nFunction = reinterpret_cast<uintptr_t>(&s_nNotCode);
    data.nForm = ZRSignalHandler::kFormMicrosoft;
    ZRSignalHandler unknown = plain;
    unknown.nForm = 2;
    ZRSignalHandler gccData = data;
    gccData.nForm = ZRSignalHandler::kFormItanium;
    for (const ZRSignalHandler &refused : {data, unknown, gccData, ZRSignalHandler(nullptr)})
        EXPECT_EQ(signal.Attach(&handlers, refused), ERR_INVALID_ARG);
    EXPECT_EQ(signal.Commit(nullptr, EVENT_AUDIO_FRAME, nullptr, nullptr), 2);
}

} // namespace
