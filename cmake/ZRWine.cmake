# Tests of the Windows build run under wine (the toolchain's CMAKE_CROSSCOMPILING_EMULATOR),
# headless and hermetic: a wine prefix of their own in the build tree, made once by a CTest
# fixture before any test uses it (parallel first runs of wine would each try to make it), no
# display, no wine debug output, no .NET or HTML engine prompts. cmake/wine/zr-wine-run does the
# running and decides the result. A build with no emulator (the 32-bit one) registers none of
# these tests.
set(ZR_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine/zr-wine-run)
set(ZR_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)

if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME WinePrefixIsReady COMMAND ${ZR_WINE_RUN} --boot -- ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME WineServerIsStopped COMMAND ${ZR_WINE_RUN} --stop -- ${CMAKE_CROSSCOMPILING_EMULATOR})
  # First-run set-up of a prefix takes some seconds; 120 s leaves room for a loaded machine.
  set_tests_properties(WinePrefixIsReady PROPERTIES FIXTURES_SETUP zr_wine TIMEOUT 120
    ENVIRONMENT "WINEPREFIX=${ZR_WINE_PREFIX}" LABELS wine)
  set_tests_properties(WineServerIsStopped PROPERTIES FIXTURES_CLEANUP zr_wine TIMEOUT 60
    ENVIRONMENT "WINEPREFIX=${ZR_WINE_PREFIX}" LABELS wine)
endif()

# zr_add_wine_test(NAME [GTEST] [PULSE] [ENVIRONMENT e...] COMMAND program args...)
# GTEST: the program is a GoogleTest executable; it passes only when it exits 0 and reports
# that at least one test passed. PULSE: a private PulseAudio server runs for the test and wine's
# wave API is pointed at it; without it the test sees no sound device at all.
function(zr_add_wine_test name)
  cmake_parse_arguments(W "GTEST;PULSE" "" "ENVIRONMENT;COMMAND" ${ARGN})
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  set(options)
  if(W_GTEST)
    list(APPEND options --gtest)
  endif()
  if(W_PULSE)
    list(APPEND options --pulse)
  endif()
  add_test(NAME ${name} COMMAND ${ZR_WINE_RUN} ${options} -- ${CMAKE_CROSSCOMPILING_EMULATOR} ${W_COMMAND})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED zr_wine
    ENVIRONMENT "WINEPREFIX=${ZR_WINE_PREFIX};${W_ENVIRONMENT}")
endfunction()
