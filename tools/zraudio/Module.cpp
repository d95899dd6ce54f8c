#include "Module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// The module that came with this program: in the installed tree it lies in the library folder
// (ZRAUDIO_BIN_TO_LIB, relative to the program's folder, multiarch ones included), in the build
// tree in ../lib. The installed place is tried first, so that a stale copy in <prefix>/lib
// never wins over the module installed with the program.
std::string BesideThisProgram()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    self[n] = 0;
    std::string dir(self);
    dir.erase(dir.rfind('/'));
    for (const char *libDir : {ZRAUDIO_BIN_TO_LIB, "../lib"}) {
        std::string candidate = dir + "/" + libDir + "/libZRAudio.so";
        if (access(candidate.c_str(), R_OK) == 0)
            return candidate;
    }
    return "";
}

} // namespace

Module::~Module()
{
    if (m_handle)
        dlclose(m_handle);
}

bool Module::Load(const std::string &path)
{
    m_path = path;
    if (m_path.empty() && getenv("ZRAUDIO_MODULE"))
        m_path = getenv("ZRAUDIO_MODULE");
    if (m_path.empty())
        m_path = BesideThisProgram();
    if (m_path.empty())
        m_path = "libZRAudio.so";
    m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        m_error = std::string("cannot load the audio module: ") + dlerror() +
                  " (set ZRAUDIO_MODULE or --module to the path of libZRAudio.so)";
        return false;
    }
    auto getApi = reinterpret_cast<int (*)(ZRAudioAPI *)>(dlsym(m_handle, "ZRAudioGetAPI"));
    ZRAudioAPI api{};
    if (!getApi || getApi(&api) != 0 || !api.pfnGetInterface) {
        m_error = m_path + " is not the audio module: it lacks ZRAudioGetAPI";
        return false;
    }
    m_getInterface = api.pfnGetInterface;
    return true;
}
