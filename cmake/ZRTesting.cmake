find_package(GTest REQUIRED)

# zr_add_gtest(NAME SOURCES f... [LIBS l...] [LABELS l...] [TIMEOUT s])
# One GoogleTest executable per call, registered with CTest as one test. Label "threaded" marks
# the tests that the tsan preset runs; label "pulse" marks tests that need the private sound
# server started by their fixture.
function(zr_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  zr_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ZR_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZR_BINARY_DIR=${CMAKE_BINARY_DIR};ZR_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
