# LAME and libsndfile for the Windows build: DLLs that scripts/windows-deps builds from Debian's
# source packages into ZR_WINDOWS_DEPS (the mingw toolchain files name it). They are imported
# targets here, copied beside ZRBase.dll in the build tree, so that tests and hosts find them
# there, and installed with their licence texts.
set(zr_deps ${ZR_WINDOWS_DEPS})
if(NOT EXISTS ${zr_deps}/VERSIONS)
  message(FATAL_ERROR "No Windows build of LAME and libsndfile in ${zr_deps}: run scripts/setup "
                      "(or scripts/windows-deps ${ZR_MINGW_TRIPLE})")
endif()
file(STRINGS ${zr_deps}/VERSIONS zr_deps_versions)
message(STATUS "Windows LAME and libsndfile: ${zr_deps_versions}")
# Configure again when the script builds other versions.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zr_deps}/VERSIONS)

function(zr_windows_dep target dll implib)
  add_library(${target} SHARED IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${zr_deps}/bin/${dll}
    IMPORTED_IMPLIB ${zr_deps}/lib/${implib}
    INTERFACE_INCLUDE_DIRECTORIES ${zr_deps}/include)
  file(COPY ${zr_deps}/bin/${dll} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  install(FILES ${zr_deps}/bin/${dll} DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
zr_windows_dep(ZR::mp3lame libmp3lame-0.dll libmp3lame.dll.a)
zr_windows_dep(ZR::sndfile libsndfile-1.dll libsndfile.dll.a)
# Both are LGPL: shipped as DLLs a user may replace, with their licences and copyright records.
install(DIRECTORY ${zr_deps}/share/licenses/ DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses)
install(FILES ${zr_deps}/VERSIONS DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses
  RENAME windows-deps-versions.txt)
