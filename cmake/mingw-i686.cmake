# 32-bit cross build. Its tests run under a 32-bit wine when one is unpacked beside the build
# (scripts/wine32); without it the build registers only the tests that need no emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZR_MINGW_TRIPLE i686-w64-mingw32)
# Floating point in SSE2 registers as on x86_64, not on the x87 stack with its wider
# intermediates: the converter then computes exactly what the 64-bit builds compute. Every
# processor that runs a supported 32-bit Windows has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# A 32-bit wine unpacked by scripts/wine32, when there is one: then the tests run under it.
if(NOT DEFINED ZR_WINE32)
  string(REGEX REPLACE "/windows-deps/.*" "/wine32/current/bin/wine" zr_wine32 "${ZR_WINDOWS_DEPS}")
  set(ZR_WINE32 ${zr_wine32} CACHE FILEPATH "The 32-bit wine of scripts/wine32")
endif()
if(EXISTS ${ZR_WINE32})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZR_WINE32})
endif()
