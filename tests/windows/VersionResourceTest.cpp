// Both DLLs carry the project's version where Windows shows it and installers compare it before
// they replace a file: the version resource, read with the system's own functions.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Each DLL states its version twice, as packed numbers and as strings, and both are compared with
// ZR_PROJECT_VERSION.
TEST(VersionResource, EachDllCarriesTheProjectsVersionAndItsOwnName)
{
    unsigned nMajor = 0, nMinor = 0, nPatch = 0;
    // All three numbers must parse, or the packed comparisons below would run against zeros.
    ASSERT_EQ(sscanf(ZR_PROJECT_VERSION, "%u.%u.%u", &nMajor, &nMinor, &nPatch), 3);
    for (const char *pszDll : {"ZRBase.dll", "ZRAudio.dll"}) {
        DWORD nHandle = 0;
        const DWORD nSize = GetFileVersionInfoSizeA(pszDll, &nHandle);
        ASSERT_GT(nSize, 0u) << pszDll << " has no version resource (error " << GetLastError() << ")";
        std::vector<char> info(nSize);
        ASSERT_TRUE(GetFileVersionInfoA(pszDll, 0, nSize, info.data())) << pszDll;

        VS_FIXEDFILEINFO *pFixed = nullptr;
        UINT nLength = 0;
        // The query copies nothing: pFixed points into info, so the buffer must outlive it.
        ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&pFixed), &nLength)) << pszDll;
        EXPECT_EQ(pFixed->dwSignature, 0xFEEF04BDu);
        // MAKELONG takes the low word first, so the major number lands in the high word: 1.2.3
        // gives 0x00010002 here and 0x00030000 below, its fourth part being 0.
        EXPECT_EQ(pFixed->dwFileVersionMS, MAKELONG(nMinor, nMajor)) << pszDll;
        EXPECT_EQ(pFixed->dwFileVersionLS, MAKELONG(0, nPatch)) << pszDll;
        EXPECT_EQ(pFixed->dwFileType, static_cast<DWORD>(VFT_DLL)) << pszDll;

        auto text = [&](const char *pszKey) {
            char *pszValue = nullptr;
            UINT nChars = 0;
            // Strings are filed under a language and code page block; a key missing from this one
            // yields "(none)", which fails the comparison and shows in its message.
            const std::string strPath = std::string("\\StringFileInfo\\040904B0\\") + pszKey;
            if (!VerQueryValueA(info.data(), strPath.c_str(), reinterpret_cast<void **>(&pszValue), &nChars))
                return std::string("(none)");
            return std::string(pszValue);
        };
        EXPECT_EQ(text("FileVersion"), ZR_PROJECT_VERSION) << pszDll;
        EXPECT_EQ(text("ProductVersion"), ZR_PROJECT_VERSION) << pszDll;
        EXPECT_EQ(text("OriginalFilename"), pszDll);
        EXPECT_EQ(text("ProductName"), "ZRAudio") << pszDll;
    }
}

} // namespace
