// What a Windows host sees of ZRAudio.dll: the two entry points by name and by ordinal, the
// record of ZRAudioGetAPI and the factory behind it.
#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include "AudioDll.h"

namespace {

using zrwin::CAudioDll;

class DllExportsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dll.Loaded()) << "cannot load ZRAudio.dll: error " << GetLastError(); }

    CAudioDll m_dll;
};

TEST_F(DllExportsTest, EachEntryPointIsTheSameByNameAndByOrdinal)
{
    void *pGetApi = m_dll.Export("ZRAudioGetAPI");
    void *pGetInterface = m_dll.Export("ZRAudioGetInterface");
    ASSERT_NE(pGetApi, nullptr);
    ASSERT_NE(pGetInterface, nullptr);
    EXPECT_NE(pGetApi, pGetInterface);
    EXPECT_EQ(m_dll.Export(WORD{1}), pGetApi);
    EXPECT_EQ(m_dll.Export(WORD{2}), pGetInterface);
    // Nothing else: no third ordinal, no decorated or C++ names.
    EXPECT_EQ(m_dll.Export(WORD{3}), nullptr);
    for (const char *pszName : {"_ZRAudioGetAPI", "ZRAudioGetAPI@4", "DllMain", "g_pAudioCap"})
        EXPECT_EQ(m_dll.Export(pszName), nullptr) << pszName;
}

TEST_F(DllExportsTest, GetApiFillsTheRecordWithTheFactoryAndKeepsTheThirdField)
{
    ZRAudioAPI api;
    api.dwReserved1 = 0x11111111;
    api.dwReserved2 = 0x22222222;
    api.dwReserved3 = 0x33333333;
    api.pfnGetInterface = nullptr;
    ASSERT_EQ(m_dll.GetApi(&api), 0);
    EXPECT_EQ(api.dwReserved1, 0u);
    EXPECT_EQ(api.dwReserved2, 0u);
    EXPECT_EQ(api.dwReserved3, 0x33333333u);
    EXPECT_EQ(reinterpret_cast<void *>(api.pfnGetInterface), m_dll.Export(WORD{2}));
    EXPECT_EQ(m_dll.GetApi(nullptr), ERR_INVALID_ARG);
}

TEST_F(DllExportsTest, TheFactoryMatchesWholeNamesWithoutRegardToCase)
{
    struct Case {
        const char *pszName;
        const char *pszInterface; // null: no object
    };
    const Case cases[] = {
        {"IZRAudioWavPlay", "IZRAudioWavPlay"}, {"izraudiowavplay", "IZRAudioWavPlay"},
        {"IZRAUDIOPLAY", "IZRAudioPlay"},       {"izraudiocapture", "IZRAudioCapture"},
        {"IZRAudioCapture ", nullptr},          {"IZRAudio", nullptr},
        {"", nullptr},                          {nullptr, nullptr},
    };
    for (const Case &c : cases) {
        IZRInterface *pObject = m_dll.Get(c.pszName);
        if (!c.pszInterface) {
            EXPECT_EQ(pObject, nullptr) << (c.pszName ? c.pszName : "(null)");
            continue;
        }
        ASSERT_NE(pObject, nullptr) << c.pszName;
        EXPECT_STREQ(pObject->GetInterfaceName(), c.pszInterface);
        EXPECT_EQ(pObject->Release(), 0) << c.pszName;
        // Release destroys a singleton; a file player stays for its host to delete.
        if (strcmp(c.pszInterface, "IZRAudioWavPlay") == 0)
            delete pObject;
    }
}

TEST_F(DllExportsTest, CaptureAndPlaybackAreSharedAndCountedFilePlayersAreNew)
{
    for (const char *pszName : {"IZRAudioCapture", "IZRAudioPlay"}) {
        IZRInterface *pFirst = m_dll.Get(pszName);
        IZRInterface *pSecond = m_dll.Get(pszName);
        ASSERT_NE(pFirst, nullptr) << pszName;
        EXPECT_EQ(pSecond, pFirst) << pszName;
        EXPECT_EQ(pFirst->Release(), 1) << pszName;
        EXPECT_EQ(pFirst->Release(), 0) << pszName;
        // The last Release destroyed it: the next request makes a new object with one reference.
        IZRInterface *pNext = m_dll.Get(pszName);
        ASSERT_NE(pNext, nullptr);
        EXPECT_EQ(pNext->AddRef(), 2);
        EXPECT_EQ(pNext->Release(), 1);
        EXPECT_EQ(pNext->Release(), 0);
    }
    IZRInterface *pFirst = m_dll.Get("IZRAudioWavPlay");
    IZRInterface *pSecond = m_dll.Get("IZRAudioWavPlay");
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_NE(pFirst, pSecond);
    EXPECT_EQ(pFirst->AddRef(), 2);
    EXPECT_EQ(pSecond->AddRef(), 2);
    delete pFirst;
    delete pSecond;
}

} // namespace
