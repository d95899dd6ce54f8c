// What a Windows host sees of ZRAudio.dll's export table: the two entry points by name and by
// ordinal, and nothing else. The record of ZRAudioGetAPI and the factory behind it are checked
// by the factory's test, which runs against the DLL too.
#include <gtest/gtest.h>

#include "testkit/ModuleLoader.h"

namespace {

using zrtest::CModuleLoader;

class DllExportsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dll.Loaded()) << m_dll.Error(); }

    CModuleLoader m_dll;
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

} // namespace
