// A WAV file handed to a file player through ZRAudio.dll, as a Windows host does it: the
// player converts it to tmp.mp3 (the Linux build's MP3, byte for byte) and streams that file's
// chunks; another player's conversion while the first streams replaces tmp.mp3 without
// disturbing the stream.
#include <string.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReferenceWavs.h"
#include "testkit/ModuleLoader.h"
#include "testkit/TempDir.h"
#include "ZRBase/Packet.h"

namespace {

using Bytes = std::vector<uint8_t>;

class CPayloads : public CZRObject {
public:
    int OnPacket(CZRObject *, uint32_t nEvent, void *pParam1, void *)
    {
        const auto *pPacket = static_cast<const CPacket *>(pParam1);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (nEvent == EVENT_AUDIO_FRAME && pPacket && pPacket->FrameGetCodec() == CODEC_MP3) {
            const uint8_t *pData = pPacket->FrameGetData();
            m_bytes.insert(m_bytes.end(), pData, pData + pPacket->FrameGetLength());
            ++m_nPackets;
        }
        m_cv.notify_all();
        return 0;
    }
    // The stream once `nPackets` have come and nothing more for a while.
    Bytes WaitFor(size_t nPackets)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_nPackets >= nPackets; });
        m_cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return m_nPackets > nPackets; });
        return m_bytes;
    }
    size_t Packets()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nPackets;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    Bytes m_bytes;
    size_t m_nPackets = 0;
};

// The chunks a player sends of an MP3 file without a tag whose frames all have the first one's
// bitrate: everything after the first header, in whole chunks of 5 bytes per kbit/s.
Bytes ExpectedStream(const Bytes &mp3, uint32_t nKbps)
{
    const size_t nChunk = 5u * nKbps;
    const size_t nChunks = (mp3.size() - 4) / nChunk;
    return Bytes(mp3.begin() + 4, mp3.begin() + 4 + static_cast<std::ptrdiff_t>(nChunks * nChunk));
}

class WavPlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dll.Loaded());
    }
    std::string WriteWav(const zrref::ReferenceWav &ref)
    {
        const std::string strPath = m_dir / (std::string(ref.pszName) + ".wav");
        EXPECT_TRUE(zrref::WriteAll(strPath, zrref::MakeWav(ref)));
        return strPath;
    }
    IZRAudioWavPlay *NewPlayer(CPayloads &payloads)
    {
        auto *pPlayer = static_cast<IZRAudioWavPlay *>(m_dll.Get("IZRAudioWavPlay"));
        EXPECT_NE(pPlayer, nullptr);
        if (pPlayer) {
            EXPECT_EQ(pPlayer->Attach(&payloads, ZR_HANDLER(&CPayloads::OnPacket)), 0);
        }
        return pPlayer;
    }

    zrtest::CModuleLoader m_dll;
    zrtest::CTempDir m_dir;
    // tmp.mp3 is written in the current folder.
    zrtest::CCurrentDir m_cwd{m_dir.Path()};
};

const zrref::ReferenceWav &Wav(const char *pszName)
{
    for (const zrref::ReferenceWav &ref : zrref::ReferenceWavs())
        if (strcmp(ref.pszName, pszName) == 0)
            return ref;
    throw std::runtime_error(pszName);
}

TEST_F(WavPlayerTest, AWavFileStreamsTheChunksOfItsConversion)
{
    const zrref::ReferenceWav &ref = Wav("pcm16-mono-8k");
    CPayloads payloads;
    IZRAudioWavPlay *pPlayer = NewPlayer(payloads);
    ASSERT_NE(pPlayer, nullptr);
    ASSERT_EQ(pPlayer->Start(CZRString(WriteWav(ref).c_str())), 0);
    // Start returns after the conversion: tmp.mp3 is the Linux build's MP3 of this WAV.
    const Bytes mp3 = zrref::ReadAll(m_dir / "tmp.mp3");
    ASSERT_EQ(zrref::Fnv1a64(mp3), ref.nMp3Digest);
    // 8 kHz mono is encoded at 32 kbit/s: 160-byte chunks.
    const Bytes expected = ExpectedStream(mp3, 32);
    EXPECT_EQ(payloads.WaitFor(expected.size() / 160), expected);
    pPlayer->Stop();
    delete pPlayer;
}

TEST_F(WavPlayerTest, AnotherPlayersConversionReplacesTmpMp3WhileTheFirstStreamsItWhole)
{
    const zrref::ReferenceWav &first = Wav("pcm16-mono-8k");
    const zrref::ReferenceWav &second = Wav("alaw-mono-8k");
    const std::string strFirst = WriteWav(first);
    const std::string strSecond = WriteWav(second);
    CPayloads firstPayloads, secondPayloads;
    IZRAudioWavPlay *pFirst = NewPlayer(firstPayloads);
    IZRAudioWavPlay *pSecond = NewPlayer(secondPayloads);
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pSecond, nullptr);

    ASSERT_EQ(pFirst->Start(CZRString(strFirst.c_str())), 0);
    const Bytes firstMp3 = zrref::ReadAll(m_dir / "tmp.mp3");
    // The first player has its tmp.mp3 open and streams it when the second converts.
    const auto start = std::chrono::steady_clock::now();
    while (firstPayloads.Packets() < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        Sleep(5);
    ASSERT_GE(firstPayloads.Packets(), 3u);
    ASSERT_EQ(pSecond->Start(CZRString(strSecond.c_str())), 0);
    const Bytes secondMp3 = zrref::ReadAll(m_dir / "tmp.mp3");
    EXPECT_EQ(zrref::Fnv1a64(secondMp3), second.nMp3Digest) << "tmp.mp3 was not replaced";

    const Bytes firstExpected = ExpectedStream(firstMp3, 32);
    const Bytes secondExpected = ExpectedStream(secondMp3, 32);
    EXPECT_EQ(firstPayloads.WaitFor(firstExpected.size() / 160), firstExpected);
    EXPECT_EQ(secondPayloads.WaitFor(secondExpected.size() / 160), secondExpected);
    pFirst->Stop();
    pSecond->Stop();
    delete pFirst;
    delete pSecond;
    // Nothing is left of the file renamed aside once the first player closed it.
    EXPECT_EQ(m_dir.List(), (std::set<std::string>{"alaw-mono-8k.wav", "pcm16-mono-8k.wav", "tmp.mp3"}));
}

} // namespace
