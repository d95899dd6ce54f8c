// ZRAudio.dll as a Windows host uses it: loaded by file name at run time, the factory reached
// through the record that ZRAudioGetAPI fills.
#pragma once

#include <windows.h>

#include "ZRAudio/IZRAudio.h"

namespace zrwin {

class CAudioDll {
public:
    // The loader looks in the executable's own folder first, where the build puts the DLLs.
    CAudioDll() : m_hModule(LoadLibraryA("ZRAudio.dll")) {}
    ~CAudioDll() { Unload(); }
    CAudioDll(const CAudioDll &) = delete;
    CAudioDll &operator=(const CAudioDll &) = delete;

    bool Loaded() const { return m_hModule != nullptr; }
    HMODULE Handle() const { return m_hModule; }

    // True once the library is gone.
    bool Unload()
    {
        if (m_hModule && !FreeLibrary(m_hModule))
            return false;
        m_hModule = nullptr;
        return true;
    }

    void *Export(const char *pszName) const { return reinterpret_cast<void *>(GetProcAddress(m_hModule, pszName)); }
    void *Export(WORD nOrdinal) const
    {
        return reinterpret_cast<void *>(GetProcAddress(m_hModule, MAKEINTRESOURCEA(nOrdinal)));
    }

    int GetApi(ZRAudioAPI *pApi) const
    {
        auto pfn = reinterpret_cast<int(ZRAUDIO_CALL *)(ZRAudioAPI *)>(Export("ZRAudioGetAPI"));
        return pfn ? pfn(pApi) : ERR_FAIL;
    }

    IZRInterface *Get(const char *pszName) const
    {
        ZRAudioAPI api{};
        if (GetApi(&api) != 0 || !api.pfnGetInterface)
            return nullptr;
        return api.pfnGetInterface(pszName);
    }

private:
    HMODULE m_hModule;
};

} // namespace zrwin
