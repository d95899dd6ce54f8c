// The one place that picks the platform's header set: the system's own on Windows, the platform
// layer's declarations elsewhere. Module code includes this and nothing platform-specific.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>
// The library entry point is the real DllMain, called by the loader.
#define ZR_DLL_ENTRY(entry)
#else
#include "platform/ZRWave.h"
#include "platform/ZRWin32.h"
// Runs the library's entry function at load and unload as the Windows loader would. Placed
// after the module's static objects in the same file, it runs after their construction and
// before their destruction.
#define ZR_DLL_ENTRY(entry)                                                                    \
    namespace {                                                                                \
    struct ZRDllEntryRunner {                                                                  \
        ZRDllEntryRunner() { entry(nullptr, DLL_PROCESS_ATTACH, nullptr); }                    \
        ~ZRDllEntryRunner() { entry(nullptr, DLL_PROCESS_DETACH, nullptr); }                   \
    } g_zrDllEntryRunner;                                                                      \
    }
#endif
