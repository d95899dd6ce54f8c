// The module as a host reaches it: loaded by file name at run time, the factory found through
// ZRAudioGetAPI. Nothing else of the module is linked.
#pragma once

#include <string>

#include "ZRAudio/IZRAudio.h"

class Module {
public:
    Module() = default;
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    // `path` empty: $ZRAUDIO_MODULE, else libZRAudio.so in the installed library folder
    // (ZRAUDIO_BIN_TO_LIB from this program's folder), then in ../lib (a build tree's), else the
    // dynamic loader's search. Returns false with Error() set.
    bool Load(const std::string &path);
    const std::string &Error() const { return m_error; }
    const std::string &Path() const { return m_path; }

    // Null when the module does not offer the name.
    template <class T> T *Get(const char *name) { return static_cast<T *>(m_getInterface ? m_getInterface(name) : nullptr); }

private:
    void *m_handle = nullptr;
    PFN_ZRAudioGetInterface m_getInterface = nullptr;
    std::string m_error;
    std::string m_path;
};
