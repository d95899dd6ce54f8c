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
