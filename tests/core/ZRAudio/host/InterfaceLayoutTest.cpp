// Hosts call the module through tables of virtual functions that were compiled against the
// interfaces as first published, so the order and argument lists of the operations may never
// change. This test holds its own copy of the three interfaces as published, independent of the
// module's headers, and calls every slot of the loaded module through it: a reordered, inserted
// or removed operation makes a call land in the wrong slot and answer wrongly. Where two slots
// answer alike, each is told by what it does (the codec of the next packet, packets that stop,
// the device's volume), on the virtual devices' stepped clock.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ZRVirtualWave.h"
#include "testkit/ModuleLoader.h"
#include "testkit/TempDir.h"
#include "testkit/WaitUntil.h"
#include "ZRBase/Packet.h"
#include "ZRBase/ZRObject.h"
#include "ZRBase/ZRSignal.h"
#include "ZRBase/ZRString.h"
#include "ZRBase/ZRTypes.h"

namespace frozen {

// The published interfaces, slot by slot. Only the operations: the data members lie behind the
// table pointer and no host reaches them. The destructor takes the first slots (two of them in
// the Itanium ABI: the complete and the deleting destructor).
class Interface {
public:
    virtual ~Interface() = default;
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual const char *GetInterfaceName() = 0;
    virtual const char *GetModuleName() = 0;
};

class AudioCapture : public Interface {
public:
    virtual int Start(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    virtual int Stop() = 0;
    virtual int Attach(CZRObject *pObserver, ZRSignalHandler pfnHandler) = 0;
    virtual int Detach(CZRObject *pObserver, ZRSignalHandler pfnHandler) = 0;
    virtual int SetCodec(uint32_t nCodec) = 0;
    virtual int SetEnable(int32_t bEnable) = 0;
    virtual int SetOption(uint32_t nOption) = 0;
};

class AudioPlay : public Interface {
public:
    virtual int Start(void *pSource, uint32_t nReserved) = 0;
    virtual int Stop(void *pSource) = 0;
    virtual int Switch(void *pSource, int32_t bAdd) = 0;
    virtual int InputData(void *pSource, CPacket *pPacket) = 0;
    virtual int Reserved1() = 0;
    virtual int Reserved2() = 0;
    virtual int SetVolume(uint16_t wVolume) = 0;
};

class AudioWavPlay : public Interface {
public:
    virtual int Start(CZRString strPath) = 0;
    virtual int Stop() = 0;
    virtual int Attach(CZRObject *pObserver, ZRSignalHandler pfnHandler) = 0;
    virtual int Detach(CZRObject *pObserver, ZRSignalHandler pfnHandler) = 0;
    virtual int SetOption(uint32_t nOption) = 0;
};

typedef Interface *(*GetInterfaceFn)(const char *pszName);

} // namespace frozen

namespace {

class Observer : public CZRObject {
public:
    int OnEvent(CZRObject *, uint32_t, void *, void *) { return 0; }
};

// Keeps the codec of every packet that reaches it.
class PacketCodecs : public CZRObject {
public:
    int OnPacket(CZRObject *, uint32_t, void *pPacket, void *)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_codecs.push_back(static_cast<CPacket *>(pPacket)->FrameGetCodec());
        m_cv.notify_all();
        return 0;
    }
    static ZRSignalHandler Handler() { return ZR_HANDLER(&PacketCodecs::OnPacket); }

    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_codecs.size();
    }
    // The codec of the packet that came after the first `n`, or -1 when none did.
    int After(size_t n)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_codecs.size() > n ? m_codecs[n] : -1;
    }
    bool WaitForCount(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cv.wait_for(lock, zrtest::kWaitLimit, [&] { return m_codecs.size() >= n; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<uint8_t> m_codecs;
};

class InterfaceLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("ZRAUDIO_WAVE_BACKEND", "virtual", 1); }

    void SetUp() override
    {
        ZRVirtualWaveReset();
        ASSERT_TRUE(m_module.Loaded()) << m_module.Error();
        m_getInterface = reinterpret_cast<frozen::GetInterfaceFn>(m_module.Export("ZRAudioGetInterface"));
    }

    template <class T> T *Get(const char *pszName) { return static_cast<T *>(m_getInterface(pszName)); }

    // Attach and Detach told apart by what the signal answers to a repeated call.
    template <class T> static void ExpectSignalSlots(T *pObject)
    {
        Observer observer;
        const ZRSignalHandler handler = ZR_HANDLER(&Observer::OnEvent);
        EXPECT_EQ(pObject->Attach(&observer, handler), 0);
        EXPECT_EQ(pObject->Attach(&observer, handler), ERR_FAIL);
        EXPECT_EQ(pObject->Attach(nullptr, handler), ERR_INVALID_ARG);
        EXPECT_EQ(pObject->Detach(&observer, handler), 0);
        EXPECT_EQ(pObject->Detach(&observer, handler), ERR_FAIL);
    }

    void TearDown() override { ZRVirtualWaveReset(); }

    zrtest::CModuleLoader m_module;
    frozen::GetInterfaceFn m_getInterface = nullptr;
};

// The capture's input device is open with its six buffers queued.
bool Recording() { return ZRVirtualWaveOpenCount(ZR_VIRTUAL_INPUT) == 1 && ZRVirtualWaveQueued(ZR_VIRTUAL_INPUT) == 6; }

// One buffer of the capture's device completes; the codec of the packet it gave, or -1 for none.
// The thread queues the buffer again once its packets have been committed.
int NextCaptureCodec(PacketCodecs &packets)
{
    const size_t nBefore = packets.Count();
    if (ZRVirtualWaveCompleteInput(960) != 0 || !zrtest::WaitUntil(Recording))
        return -2;
    return packets.After(nBefore);
}

// An MPEG-1 Layer III header of 128 kbit/s and the chunks behind it: the player cuts the file
// at the header's bitrate and never decodes it, so 40 ms of it are 640 bytes of anything.
std::string WriteMp3(const zrtest::CTempDir &dir, size_t nChunks)
{
    const std::string path = dir / "layout.mp3";
    std::vector<uint8_t> bytes(4 + 640 * nChunks, 0);
    const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x64};
    std::copy(header, header + 4, bytes.begin());
    FILE *pFile = fopen(path.c_str(), "wb");
    if (pFile) {
        fwrite(bytes.data(), 1, bytes.size(), pFile);
        fclose(pFile);
    }
    return path;
}

TEST_F(InterfaceLayoutTest, EveryCaptureSlotAnswersAsPublished)
{
    frozen::AudioCapture *pCapture = Get<frozen::AudioCapture>("IZRAudioCapture");
    ASSERT_NE(pCapture, nullptr);
    EXPECT_STREQ(pCapture->GetInterfaceName(), "IZRAudioCapture");
    EXPECT_STREQ(pCapture->GetModuleName(), "audio");
    EXPECT_EQ(pCapture->AddRef(), 2);
    EXPECT_EQ(pCapture->Release(), 1);
    EXPECT_EQ(pCapture->Start(1, 2, 3, 4), 0);
    EXPECT_EQ(pCapture->Stop(), 0);
    ExpectSignalSlots(pCapture);
    EXPECT_EQ(pCapture->SetCodec(CODEC_PCMU), 0);
    EXPECT_EQ(pCapture->SetEnable(0), 0);
    EXPECT_EQ(pCapture->SetOption(7), ERR_NOT_SUPPORTED);

    // Start, Stop, SetCodec and SetEnable all answer 0; the packets tell them apart.
    PacketCodecs packets;
    ASSERT_EQ(pCapture->Attach(&packets, PacketCodecs::Handler()), 0);
    ASSERT_TRUE(zrtest::WaitUntil(Recording));
    EXPECT_EQ(NextCaptureCodec(packets), -1); // disabled above
    EXPECT_EQ(pCapture->SetEnable(1), 0);
    EXPECT_EQ(NextCaptureCodec(packets), CODEC_PCMU);
    EXPECT_EQ(pCapture->SetCodec(CODEC_PCMA), 0);
    EXPECT_EQ(NextCaptureCodec(packets), CODEC_PCMA);
    // Zeros, which would stop the packets in the slot of SetCodec or SetEnable. Start and Stop
    // themselves do nothing at all, so which of the two answers a host cannot see.
    EXPECT_EQ(pCapture->Start(0, 0, 0, 0), 0);
    EXPECT_EQ(pCapture->Stop(), 0);
    EXPECT_EQ(pCapture->SetOption(0), ERR_NOT_SUPPORTED);
    EXPECT_EQ(NextCaptureCodec(packets), CODEC_PCMA);
    EXPECT_EQ(pCapture->Detach(&packets, PacketCodecs::Handler()), 0);
    EXPECT_EQ(pCapture->Release(), 0); // the last reference: destroys it
}

TEST_F(InterfaceLayoutTest, EveryPlaybackSlotAnswersAsPublished)
{
    frozen::AudioPlay *pPlay = Get<frozen::AudioPlay>("IZRAudioPlay");
    ASSERT_NE(pPlay, nullptr);
    EXPECT_STREQ(pPlay->GetInterfaceName(), "IZRAudioPlay");
    EXPECT_STREQ(pPlay->GetModuleName(), "audio");
    EXPECT_EQ(pPlay->AddRef(), 2);
    EXPECT_EQ(pPlay->Release(), 1);
    EXPECT_EQ(pPlay->Start(nullptr, 0), 0);
    EXPECT_EQ(pPlay->Stop(nullptr), 0);
    EXPECT_EQ(pPlay->Switch(nullptr, 1), 0);
    EXPECT_EQ(pPlay->InputData(nullptr, nullptr), ERR_INVALID_ARG);
    EXPECT_EQ(pPlay->Reserved1(), 0);
    EXPECT_EQ(pPlay->Reserved2(), 0);
    EXPECT_EQ(pPlay->SetVolume(30), 0);

    // Start, Stop and Switch all answer 0; which source InputData accepts tells them apart.
    CPacket *pPacket = CPacket::Acquire(480, 0);
    ASSERT_NE(pPacket, nullptr);
    pPacket->FrameInit();
    pPacket->FrameSetType(FRAME_TYPE_AUDIO);
    pPacket->FrameSetCodec(CODEC_PCMA);
    ASSERT_EQ(pPacket->FrameSetLength(480), 0);
    int a = 0;
    int b = 0;
    EXPECT_EQ(pPlay->Start(&a, 0), 0);
    EXPECT_EQ(pPlay->InputData(&a, pPacket), 0);
    EXPECT_EQ(pPlay->Switch(&b, 1), 0);
    EXPECT_EQ(pPlay->InputData(&a, pPacket), ERR_NOT_READY);
    EXPECT_EQ(pPlay->InputData(&b, pPacket), 0);
    EXPECT_EQ(pPlay->Switch(&b, 0), 0);
    EXPECT_EQ(pPlay->InputData(&a, pPacket), 0);
    EXPECT_EQ(pPlay->Stop(&a), 0);
    EXPECT_EQ(pPlay->InputData(&a, pPacket), ERR_NOT_READY); // no source left: stopped

    // SetVolume and the two reserved slots answer 0 too; the device's volume tells them apart.
    // The volume given above is the one the device opens with.
    const DWORD dwVolume30 = 19660u * 0x10001u; // 30 of 100, on both channels
    EXPECT_EQ(pPlay->Start(&a, 0), 0);
    // The thread sets the volume right after it has opened the device.
    EXPECT_TRUE(zrtest::WaitUntil([&] {
        return ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT) == 1 && ZRVirtualWaveGetVolume() == dwVolume30;
    })) << "the device's volume is " << ZRVirtualWaveGetVolume();
    EXPECT_EQ(pPlay->Reserved1(), 0);
    EXPECT_EQ(pPlay->Reserved2(), 0);
    EXPECT_EQ(ZRVirtualWaveGetVolume(), dwVolume30);
    EXPECT_EQ(pPlay->SetVolume(70), 0);
    EXPECT_EQ(ZRVirtualWaveGetVolume(), 45874u * 0x10001u);
    EXPECT_EQ(pPlay->Stop(&a), 0);
    pPacket->Release();

    EXPECT_EQ(pPlay->Release(), 0);
}

// The thread slots of the player's second base are the module's own, never a host's.
TEST_F(InterfaceLayoutTest, EveryFilePlayerSlotAnswersAsPublished)
{
    frozen::AudioWavPlay *pPlayer = Get<frozen::AudioWavPlay>("IZRAudioWavPlay");
    ASSERT_NE(pPlayer, nullptr);
    EXPECT_STREQ(pPlayer->GetInterfaceName(), "IZRAudioWavPlay");
    EXPECT_STREQ(pPlayer->GetModuleName(), "audioMp3");
    EXPECT_EQ(pPlayer->AddRef(), 2);
    EXPECT_EQ(pPlayer->Release(), 1);
    EXPECT_EQ(pPlayer->Stop(), 0);
    ExpectSignalSlots(pPlayer);
    EXPECT_EQ(pPlayer->SetOption(7), 0);

    // Start, Stop and SetOption all answer 0; the stream tells them apart. It runs in real
    // time, a packet per 40 ms, for ten seconds.
    zrtest::CTempDir dir;
    PacketCodecs packets;
    ASSERT_EQ(pPlayer->Attach(&packets, PacketCodecs::Handler()), 0);
    EXPECT_EQ(pPlayer->Start(CZRString(WriteMp3(dir, 250).c_str())), 0);
    ASSERT_TRUE(packets.WaitForCount(1));
    EXPECT_EQ(packets.After(0), CODEC_MP3);
    EXPECT_EQ(pPlayer->SetOption(0), 0);
    EXPECT_TRUE(packets.WaitForCount(packets.Count() + 2)) << "SetOption stopped the stream";
    EXPECT_EQ(pPlayer->Stop(), 0);
    // One packet may have been on its way; a stream still running sends ten in this time.
    const size_t nAtStop = packets.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LE(packets.Count(), nAtStop + 1) << "packets kept coming after Stop";
    EXPECT_EQ(pPlayer->Detach(&packets, PacketCodecs::Handler()), 0);
    EXPECT_EQ(pPlayer->Release(), 0);
    // Release never destroys a player; the host does, through the destructor's slot.
    delete pPlayer;
}

} // namespace
