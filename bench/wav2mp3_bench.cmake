# The benchmark makes its inputs with the converter tests' signal and WAV helpers.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_sources(${name} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/core/ZRBase/convert/TestAudio.cpp
  ${CMAKE_SOURCE_DIR}/tests/core/ZRBase/convert/TempDir.cpp)
target_link_libraries(${name} PRIVATE PkgConfig::SNDFILE)
