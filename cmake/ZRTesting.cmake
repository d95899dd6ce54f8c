# GoogleTest: the machine's build on Linux; for the Windows cross build there is no packaged
# one, so Debian's sources are built with the same compiler (static, same target names).
if(WIN32)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  include(${CMAKE_CURRENT_LIST_DIR}/ZRWine.cmake)
else()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# zr_add_gtest(NAME SOURCES f... [LIBS l...] [LABELS l...] [TIMEOUT s] [ARGS a...] [WINE_PULSE])
# One GoogleTest executable per call, run with ARGS, on the test kit (src/testkit/). On Linux every case is a CTest test of its
# own, named NAME.Suite.Case (so a failure names its case, and `ctest -R NAME` still picks the
# whole program), each in its own process; TIMEOUT is per case. Label "threaded" marks the tests
# that the tsan preset runs; label "pulse" marks tests that need the private sound server
# started by their fixture. On Windows the program is one test that runs under wine
# (cmake/ZRWine.cmake): starting wine per case would cost seconds each. WINE_PULSE puts a
# private sound server behind wine's audio driver; a Windows build without wine builds the
# executable and registers no test.
function(zr_add_gtest name)
  cmake_parse_arguments(T "WINE_PULSE" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} testkit GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  zr_warnings(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "ZR_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZR_BINARY_DIR=${CMAKE_BINARY_DIR};ZR_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  if(WIN32)
    set(wine_options GTEST)
    if(T_WINE_PULSE)
      list(APPEND wine_options PULSE)
    endif()
    zr_add_wine_test(${name} ${wine_options} ENVIRONMENT ${env} COMMAND $<TARGET_FILE:${name}> ${T_ARGS})
    if(TEST ${name})
      set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
    endif()
    return()
  endif()

  # Cases are listed when ctest starts (PRE_TEST), not after linking: listing runs the program,
  # and a sanitizer build on a busy machine should not fail its build over a slow start. A
  # parameterised case is named by its instance alone (NO_PRETTY_VALUES), not by its printed
  # parameter, which may hold addresses that change from run to run.
  gtest_discover_tests(${name} TEST_PREFIX "${name}." EXTRA_ARGS ${T_ARGS}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES NO_PRETTY_TYPES
    TEST_LIST ${name}_CASES)
  # gtest_discover_tests flattens list-valued properties (LABELS, ENVIRONMENT), so they are
  # set by a script that ctest reads after the listing, over the list of cases it made.
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE ${script} "if(${name}_CASES)\n"
    "  set_tests_properties(\${${name}_CASES} PROPERTIES TIMEOUT ${T_TIMEOUT}\n"
    "    ENVIRONMENT [==[${env}]==] LABELS [==[${T_LABELS}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
