# `cmake --install`: the libraries, the interface and base headers, a CMake package
# (find_package(ZRAudio) gives ZRAudio::ZRBase, ZRAudio::ZRAudio and, on Linux,
# ZRAudio::ZRPlatform) and a pkg-config file (zraudio.pc).
include(CMakePackageConfigHelpers)

set(zr_install_targets ZRBase ZRAudio)
if(NOT WIN32)
  list(APPEND zr_install_targets ZRPlatform)
endif()
install(TARGETS ${zr_install_targets} EXPORT ZRAudioTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES src/core/ZRAudio/IZRAudio.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZRAudio)
install(DIRECTORY inc/core/ZRBase/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZRAudio/ZRBase FILES_MATCHING PATTERN "*.h")
install(DIRECTORY inc/platform/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZRAudio/platform FILES_MATCHING PATTERN "*.h")

set(zr_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ZRAudio)
install(EXPORT ZRAudioTargets NAMESPACE ZRAudio:: DESTINATION ${zr_cmake_dir})
configure_package_config_file(cmake/package/ZRAudioConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/ZRAudioConfig.cmake INSTALL_DESTINATION ${zr_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/ZRAudioConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/ZRAudioConfig.cmake ${CMAKE_BINARY_DIR}/package/ZRAudioConfigVersion.cmake
  DESTINATION ${zr_cmake_dir})

configure_file(cmake/package/zraudio.pc.in ${CMAKE_BINARY_DIR}/package/zraudio.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/zraudio.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
