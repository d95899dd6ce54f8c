// The module as a host loads it: by file name at run time (dlopen on Linux, LoadLibrary on
// Windows), its two entry points found by name, the factory reached through the record that
// ZRAudioGetAPI fills.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <stdlib.h>

#include <string>

#include "ZRAudio/IZRAudio.h"

namespace zrtest {

class CModuleLoader {
public:
    explicit CModuleLoader(const std::string &path = DefaultPath())
    {
#ifdef _WIN32
        m_handle = LoadLibraryA(path.c_str());
        if (!m_handle) {
            m_error = "cannot load " + path + ": error " + std::to_string(GetLastError());
            return;
        }
#else
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            m_error = dlerror();
            return;
        }
#endif
        m_getApi = reinterpret_cast<GetApiFn>(Export("ZRAudioGetAPI"));
        m_getInterface = reinterpret_cast<PFN_ZRAudioGetInterface>(Export("ZRAudioGetInterface"));
        if (!m_getApi || !m_getInterface)
            m_error = path + " lacks its entry points";
    }
    ~CModuleLoader() { Unload(); }
    CModuleLoader(const CModuleLoader &) = delete;
    CModuleLoader &operator=(const CModuleLoader &) = delete;

    // Loaded, with both entry points; else Error() says why not.
    bool Loaded() const { return m_handle && m_getApi && m_getInterface; }
    const std::string &Error() const { return m_error; }

    // True once the library is gone (or was never there); false when the system refused.
    bool Unload()
    {
        if (!m_handle)
            return true;
#ifdef _WIN32
        const bool bGone = FreeLibrary(m_handle) != 0;
#else
        const bool bGone = dlclose(m_handle) == 0;
#endif
        m_handle = nullptr;
        m_getApi = nullptr;
        m_getInterface = nullptr;
        return bGone;
    }

    // An export by name; null when there is none.
    void *Export(const char *pszName) const
    {
        if (!m_handle)
            return nullptr;
#ifdef _WIN32
        return reinterpret_cast<void *>(GetProcAddress(m_handle, pszName));
#else
        return dlsym(m_handle, pszName);
#endif
    }
#ifdef _WIN32
    // An export by ordinal, as a DLL's table also numbers them.
    void *Export(WORD nOrdinal) const
    {
        if (!m_handle)
            return nullptr;
        return reinterpret_cast<void *>(GetProcAddress(m_handle, MAKEINTRESOURCEA(nOrdinal)));
    }
#endif

    int GetApi(ZRAudioAPI *pApi) const { return m_getApi ? m_getApi(pApi) : ERR_FAIL; }
    PFN_ZRAudioGetInterface GetInterfaceExport() const { return m_getInterface; }

    // The factory as a host reaches it: through the record that ZRAudioGetAPI fills.
    IZRInterface *Get(const char *pszName) const
    {
        ZRAudioAPI api{};
        if (GetApi(&api) != 0 || !api.pfnGetInterface)
            return nullptr;
        return api.pfnGetInterface(pszName);
    }

    // Where the build puts the module. Windows' loader looks in the executable's own folder
    // first, where the DLLs are; on Linux the module is in the lib/ folder beside bin/.
    static std::string DefaultPath()
    {
#ifdef _WIN32
        return "ZRAudio.dll";
#else
        const char *bin = getenv("ZR_BIN_DIR");
        std::string dir = bin ? std::string(bin) + "/../lib" : std::string(".");
        return dir + "/libZRAudio.so";
#endif
    }

private:
    typedef int(ZRAUDIO_CALL *GetApiFn)(ZRAudioAPI *pApi);

#ifdef _WIN32
    HMODULE m_handle = nullptr;
#else
    void *m_handle = nullptr;
#endif
    GetApiFn m_getApi = nullptr;
    PFN_ZRAudioGetInterface m_getInterface = nullptr;
    std::string m_error;
};

} // namespace zrtest
