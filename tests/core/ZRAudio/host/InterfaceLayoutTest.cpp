// Hosts call the module through tables of virtual functions that were compiled against the
// interfaces as first published, so the order and argument lists of the operations may never
// change. This test holds its own copy of the three interfaces as published, independent of the
// module's headers, and calls every slot of the loaded module through it: a reordered, inserted
// or removed operation makes a call land in the wrong slot and answer wrongly.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "testkit/ModuleLoader.h"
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

class InterfaceLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("ZRAUDIO_WAVE_BACKEND", "virtual", 1); }

    void SetUp() override
    {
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

    zrtest::CModuleLoader m_module;
    frozen::GetInterfaceFn m_getInterface = nullptr;
};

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
    EXPECT_EQ(pPlayer->Release(), 0);
    // Release never destroys a player; the host does, through the destructor's slot.
    delete pPlayer;
}

} // namespace
