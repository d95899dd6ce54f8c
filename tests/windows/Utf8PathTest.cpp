// Paths a Windows host holds in UTF-8: a file player opens its path in the ANSI code page first,
// as always, and only when that names no file, the same bytes read as UTF-8. So a file in a
// folder whose name the code page cannot spell (Cyrillic on a Western system) plays, an MP3
// file and a WAV file alike (the converter reads it), and a path that opens in the ANSI code
// page still opens the file it names there.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReferenceWavs.h"
#include "testkit/ModuleLoader.h"
#include "testkit/TempDir.h"

namespace {

class CCounter : public CZRObject {
public:
    int OnPacket(CZRObject *, uint32_t nEvent, void *pParam1, void *)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (nEvent == EVENT_AUDIO_FRAME && pParam1)
            ++m_nPackets;
        m_cv.notify_all();
        return 0;
    }
    // The count once `nExpected` have come (or 30 s have passed) and nothing more for 300 ms.
    size_t WaitFor(size_t nExpected)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_nPackets >= nExpected; });
        m_cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return m_nPackets > nExpected; });
        return m_nPackets;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    size_t m_nPackets = 0;
};

std::wstring Wide(const std::string &strUtf8)
{
    std::wstring wide(strUtf8.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, strUtf8.c_str(), static_cast<int>(strUtf8.size()), wide.data(),
                                      static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return wide;
}

// The path in the ANSI code page; empty when the code page cannot spell it.
std::string Ansi(const std::wstring &wide)
{
    BOOL bDefaulted = FALSE;
    std::string ansi(4 * wide.size() + 1, '\0');
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, ansi.data(),
                                      static_cast<int>(ansi.size()), nullptr, &bDefaulted);
    if (n <= 0 || bDefaulted)
        return std::string();
    ansi.resize(static_cast<size_t>(n) - 1);
    return ansi;
}

bool WriteWide(const std::wstring &path, const std::vector<uint8_t> &bytes)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD nWritten = 0;
    const BOOL bOk = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &nWritten, nullptr);
    CloseHandle(h);
    return bOk && nWritten == bytes.size();
}

// An MPEG-1 Layer III file at 128 kbit/s of `nChunks` whole 640-byte chunks behind its header.
std::vector<uint8_t> Mp3(size_t nChunks)
{
    std::vector<uint8_t> bytes{0xFF, 0xFB, 0x90, 0x64};
    bytes.resize(4 + 640 * nChunks, 0x55);
    return bytes;
}

class Utf8PathTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dll.Loaded()) << m_dll.Error(); }

    // `strName` in the scratch folder, joined as bytes: std::filesystem would take them through
    // the code page.
    std::string In(const std::string &strName) const { return m_dir.Path() + "\\" + strName; }

    // A folder named `strUtf8` in the scratch folder, made by its wide name; its full UTF-8 path.
    std::string Folder(const std::string &strUtf8)
    {
        const std::string strPath = In(strUtf8);
        EXPECT_TRUE(CreateDirectoryW(Wide(strPath).c_str(), nullptr)) << strUtf8;
        return strPath;
    }

    // Streams `strPath` (bytes as the host holds them) through a new player: the packets.
    size_t Stream(const std::string &strPath, size_t nExpected)
    {
        auto *pPlayer = static_cast<IZRAudioWavPlay *>(m_dll.Get("IZRAudioWavPlay"));
        if (!pPlayer)
            return 0;
        CCounter counter;
        EXPECT_EQ(pPlayer->Attach(&counter, ZR_HANDLER(&CCounter::OnPacket)), 0);
        EXPECT_EQ(pPlayer->Start(CZRString(strPath.c_str())), 0);
        const size_t nPackets = counter.WaitFor(nExpected);
        pPlayer->Stop();
        delete pPlayer;
        return nPackets;
    }

    zrtest::CModuleLoader m_dll;
    zrtest::CTempDir m_dir;
    zrtest::CCurrentDir m_cwd{m_dir.Path()}; // where tmp.mp3 is written
};

const char kLatin[] = "Caf\xC3\xA9";                                        // Café
const char kCyrillic[] = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"; // Москва

TEST_F(Utf8PathTest, AnMp3FileInALatinOrACyrillicFolderPlaysFromItsUtf8Path)
{
    for (const char *pszFolder : {kLatin, kCyrillic}) {
        const std::string strFile = Folder(pszFolder) + "\\song.mp3";
        ASSERT_TRUE(WriteWide(Wide(strFile), Mp3(5)));
        EXPECT_EQ(Stream(strFile, 5), 5u) << pszFolder << " (code page " << GetACP() << ")";
    }
    EXPECT_TRUE(Ansi(Wide(kCyrillic)).empty()) << "the code page spells Cyrillic: the case tests no fallback";
}

TEST_F(Utf8PathTest, AWavFileInACyrillicFolderIsConvertedFromItsUtf8Path)
{
    const zrref::ReferenceWav &ref = zrref::ReferenceWavs().front();
    const std::string strFile = Folder(kCyrillic) + "\\speech.wav";
    ASSERT_TRUE(WriteWide(Wide(strFile), zrref::MakeWav(ref)));
    // 16-bit mono at 8 kHz is encoded at 32 kbit/s: 160-byte chunks of the converter's MP3,
    // whose size the reference table records.
    const size_t nExpected = (ref.nMp3Bytes - 4) / 160;
    EXPECT_EQ(Stream(strFile, nExpected), nExpected);
}

TEST_F(Utf8PathTest, APathTheCodePageSpellsOpensAsItAlwaysHas)
{
    // The ANSI bytes of a Latin folder open as before.
    const std::string strAnsiFolder = Ansi(Wide(In(kLatin)));
    if (strAnsiFolder.empty())
        GTEST_SKIP() << "code page " << GetACP() << " cannot spell " << kLatin;
    const std::string strFile = Folder(kLatin) + "\\song.mp3";
    ASSERT_TRUE(WriteWide(Wide(strFile), Mp3(3)));
    EXPECT_EQ(Stream(strAnsiFolder + "\\song.mp3", 3), 3u);

    // Bytes that name a file in the code page name that file, even when, read as UTF-8, they
    // would name another one: here the folder whose name is the code page's reading of the
    // UTF-8 bytes of "Café" holds a file of 2 chunks, "Café" one of 3.
    const std::string strUtf8Bytes = In(kLatin);
    std::wstring codePageReading(strUtf8Bytes.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, strUtf8Bytes.c_str(), -1, codePageReading.data(),
                                      static_cast<int>(codePageReading.size()));
    ASSERT_GT(n, 0);
    codePageReading.resize(static_cast<size_t>(n) - 1);
    ASSERT_TRUE(CreateDirectoryW(codePageReading.c_str(), nullptr));
    ASSERT_TRUE(WriteWide(codePageReading + L"\\song.mp3", Mp3(2)));
    EXPECT_EQ(Stream(strUtf8Bytes + "\\song.mp3", 2), 2u);
}

TEST_F(Utf8PathTest, APathThatNamesNoFileEitherWayPlaysNothing)
{
    EXPECT_EQ(Stream(In(std::string(kCyrillic) + "\\none.mp3"), 0), 0u);
    EXPECT_EQ(Stream(In(std::string(kCyrillic) + "\\none.wav"), 0), 0u);
}

} // namespace
