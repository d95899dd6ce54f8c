set(CMAKE_C_COMPILER ${ZR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZR_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config would otherwise answer with the build machine's Linux libraries. Debian ships no
# Windows .pc files, so a pkg_check_modules meant for Linux fails here instead of linking them.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${ZR_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# The DLLs and programs carry their own C++ run-time, libgcc and winpthread, so they run on a
# bare Windows (or wine) with no mingw DLLs beside them. -static makes the linker take those
# archives rather than their DLL import libraries; the system DLLs (kernel32, winmm, ws2_32...)
# are still imported, since mingw ships them only as import libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# LAME and libsndfile built for this target by scripts/windows-deps (cmake/ZRWindowsDeps.cmake).
if(NOT ZR_WINDOWS_DEPS)
  if(DEFINED ENV{ZRAUDIO_CACHE})
    set(zr_cache $ENV{ZRAUDIO_CACHE})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(zr_cache $ENV{XDG_CACHE_HOME}/zraudio)
  else()
    set(zr_cache $ENV{HOME}/.cache/zraudio)
  endif()
  set(ZR_WINDOWS_DEPS ${zr_cache}/windows-deps/${ZR_MINGW_TRIPLE}/current CACHE PATH
    "LAME and libsndfile built for ${ZR_MINGW_TRIPLE} by scripts/windows-deps")
endif()
