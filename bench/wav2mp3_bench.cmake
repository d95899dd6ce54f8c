# The benchmark makes its inputs with the converter tests' signal and WAV helpers.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_sources(${name} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/core/ZRBase/convert/TestAudio.cpp
  ${CMAKE_SOURCE_DIR}/tests/core/ZRBase/convert/TempDir.cpp)
target_link_libraries(${name} PRIVATE PkgConfig::SNDFILE)
# The converter in a process of its own per file, beside the CLI's process per file, and the
# LAME library called plainly in-process beside the converter in-process.
add_executable(wav2mp3_once ${CMAKE_SOURCE_DIR}/bench/wav2mp3/wav2mp3_once.cpp)
target_link_libraries(wav2mp3_once PRIVATE ZRBase)
zr_warnings(wav2mp3_once)
add_dependencies(${name} wav2mp3_once)
target_compile_definitions(${name} PRIVATE ZR_WAV2MP3_ONCE="$<TARGET_FILE:wav2mp3_once>")
pkg_check_modules(MP3LAME mp3lame)
if(MP3LAME_FOUND)
  target_link_libraries(${name} PRIVATE PkgConfig::MP3LAME)
else()
  target_link_libraries(${name} PRIVATE mp3lame)
endif()
