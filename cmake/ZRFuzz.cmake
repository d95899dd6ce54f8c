# Fuzzing builds instrument the whole tree, so that the fuzzer sees the coverage of the
# libraries it drives. As clang does, the sanitizer and fuzzer runtimes are linked into the
# executables only: the shared libraries leave their instrumentation's calls to them
# (fuzz/CMakeLists.txt lifts their --no-undefined). "coverage" builds the same fuzzers
# without sanitizers, with source-based coverage, to replay a corpus for llvm-cov.
if(ZR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZR_FUZZ needs clang (libFuzzer)")
  endif()
  if(ZR_FUZZ STREQUAL "coverage")
    add_compile_options(-fprofile-instr-generate -fcoverage-mapping)
    add_link_options(-fprofile-instr-generate)
  else()
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
