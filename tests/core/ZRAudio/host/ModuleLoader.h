// Loads the module by file name at run time, as a host does, and reaches the factory through
// ZRAudioGetAPI.
#pragma once

#include <dlfcn.h>

#include <string>

#include "ZRAudio/IZRAudio.h"

class ModuleLoader {
public:
    explicit ModuleLoader(const std::string &path)
    {
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            m_error = dlerror();
            return;
        }
        m_getApi = reinterpret_cast<decltype(m_getApi)>(dlsym(m_handle, "ZRAudioGetAPI"));
        m_getInterface = reinterpret_cast<PFN_ZRAudioGetInterface>(dlsym(m_handle, "ZRAudioGetInterface"));
        if (!m_getApi || !m_getInterface)
            m_error = "the module lacks its exports";
    }
    ~ModuleLoader() { Unload(); }
    ModuleLoader(const ModuleLoader &) = delete;
    ModuleLoader &operator=(const ModuleLoader &) = delete;

    // Returns 0 when the library is gone.
    int Unload()
    {
        if (!m_handle)
            return 0;
        int rc = dlclose(m_handle);
        m_handle = nullptr;
        return rc;
    }

    bool Ok() const { return m_handle && m_getApi && m_getInterface; }
    const std::string &Error() const { return m_error; }

    int GetApi(ZRAudioAPI *api) const { return m_getApi(api); }
    PFN_ZRAudioGetInterface GetInterfaceExport() const { return m_getInterface; }

    // The factory as a host reaches it: through the record that ZRAudioGetAPI fills.
    IZRInterface *Get(const char *name) const
    {
        ZRAudioAPI api{};
        if (m_getApi(&api) != 0 || !api.pfnGetInterface)
            return nullptr;
        return api.pfnGetInterface(name);
    }

    // The module next to the running program's lib/ folder, as the build lays it out.
    static std::string DefaultPath()
    {
        const char *bin = getenv("ZR_BIN_DIR");
        std::string dir = bin ? std::string(bin) + "/../lib" : std::string(".");
        return dir + "/libZRAudio.so";
    }

private:
    void *m_handle = nullptr;
    int (*m_getApi)(ZRAudioAPI *) = nullptr;
    PFN_ZRAudioGetInterface m_getInterface = nullptr;
    std::string m_error;
};
