# `cmake --install`: the libraries, the interface headers in one folder (include/zraudio/), a
# CMake package (find_package(ZRAudio) gives ZRAudio::ZRBase, ZRAudio::ZRAudio and, on Linux,
# ZRAudio::ZRPlatform), a pkg-config file (zraudio.pc), the host guide and the examples, and for
# the tool its manual page and shell completion.
include(CMakePackageConfigHelpers)

set(zr_install_targets ZRBase ZRAudio)
if(NOT WIN32)
  list(APPEND zr_install_targets ZRPlatform)
endif()
install(TARGETS ${zr_install_targets} EXPORT ZRAudioTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  zr_windows_strip_installed(ZRBase ZRAudio)
endif()

# The module's interface under ZRAudio/ and the base library's headers under ZRBase/, in
# include/zraudio/, so that a host writes the include lines the tree's own hosts write
# ("ZRAudio/IZRAudio.h", with -I.../zraudio); the platform layer's C interface under platform/.
set(zr_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/zraudio)
install(FILES src/core/ZRAudio/IZRAudio.h DESTINATION ${zr_include_dir}/ZRAudio)
install(DIRECTORY inc/core/ZRBase/ DESTINATION ${zr_include_dir}/ZRBase FILES_MATCHING PATTERN "*.h")
if(NOT WIN32)
  install(DIRECTORY inc/platform/ DESTINATION ${zr_include_dir}/platform FILES_MATCHING PATTERN "*.h")
endif()

# For host developers on Linux: the guide and the example hosts, where Debian's -dev package
# keeps them (share/doc/libzraudio-dev/), whatever the prefix. The examples use dlopen.
if(NOT WIN32)
  set(zr_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/libzraudio-dev)
  install(FILES docs/host-guide.md DESTINATION ${zr_doc_dir})
  install(DIRECTORY examples/ DESTINATION ${zr_doc_dir}/examples)
endif()

set(zr_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ZRAudio)
install(EXPORT ZRAudioTargets NAMESPACE ZRAudio:: DESTINATION ${zr_cmake_dir})
configure_package_config_file(cmake/package/ZRAudioConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/ZRAudioConfig.cmake INSTALL_DESTINATION ${zr_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/ZRAudioConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/ZRAudioConfig.cmake ${CMAKE_BINARY_DIR}/package/ZRAudioConfigVersion.cmake
  DESTINATION ${zr_cmake_dir})

# zraudio.pc names the install's real folders, so it is written when installing: the prefix is
# known only then (`cmake --install --prefix`), and a library folder such as
# lib/x86_64-linux-gnu lies deeper than ${pcfiledir}/../.. could say.
install(CODE "
  set(ZR_PC_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
  set(ZR_PC_INCLUDEDIR [[${CMAKE_INSTALL_INCLUDEDIR}]])
  set(PROJECT_VERSION [[${PROJECT_VERSION}]])
  include([[${CMAKE_SOURCE_DIR}/cmake/package/WritePkgConfig.cmake]])
  zr_write_pkg_config([[${CMAKE_SOURCE_DIR}/cmake/package/zraudio.pc.in]] [[${CMAKE_BINARY_DIR}/package/zraudio.pc]])
")
install(FILES ${CMAKE_BINARY_DIR}/package/zraudio.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET zraudio)
  install(FILES cmake/package/zraudio-completion.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zraudio)
  # The manual page comes from the table the tool's --help comes from (tools/zraudio/Help.cpp),
  # so the two never disagree; it is written on the build machine. Its date is the configure
  # day, or SOURCE_DATE_EPOCH's, as a reproducible package build sets it.
  if(NOT CMAKE_CROSSCOMPILING)
    string(TIMESTAMP zr_man_date "%Y-%m-%d" UTC)
    set(zr_man ${CMAKE_BINARY_DIR}/package/zraudio.1)
    add_custom_command(OUTPUT ${zr_man}
      COMMAND zraudio-manpage ${zr_man} ${zr_man_date}
      DEPENDS zraudio-manpage
      COMMENT "Manual page of zraudio" VERBATIM)
    add_custom_target(zraudio-man ALL DEPENDS ${zr_man})
    install(FILES ${zr_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()
