# The host reference: HTML that Doxygen makes from the installed headers' comments, for the
# system the build is for (the headers declare a view of their own on Windows). Built with
# everything else when Doxygen is there (scripts/setup installs it); with ZR_WERROR an
# undocumented public member fails the build, as a compiler warning does. `cmake --install`
# puts it where Debian's libzraudio-doc keeps it, share/doc/libzraudio-doc/html/, whatever the
# prefix and the system, so that the guide names one place.
find_program(ZR_DOXYGEN doxygen)
if(NOT ZR_DOXYGEN)
  message(STATUS "No doxygen: the host reference is not built")
  return()
endif()

# What a host includes, as it includes it. Of the platform layer's headers only the control of
# the backends and the virtual devices is for hosts; ZRWave.h and ZRWin32.h are the module's
# view of the system's own interface (and Windows has no platform layer).
file(GLOB zr_reference_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/inc/core/ZRBase/*.h)
list(PREPEND zr_reference_headers ${CMAKE_SOURCE_DIR}/src/core/ZRAudio/IZRAudio.h)
# The longer prefix first: Doxygen strips the first that matches.
set(zr_reference_strip ${CMAKE_SOURCE_DIR}/src/core ${CMAKE_SOURCE_DIR}/inc/core)
# C++17, the least a host compiles the headers with; attributes and the export and
# calling-convention macros are no part of a declaration's text.
set(zr_reference_predefined __cplusplus=201703L "__attribute__(x)="
  ZRBASE_API= ZRPLATFORM_API= ZRAUDIO_API= ZRAUDIO_CALL=)
if(WIN32)
  # GCC's view on Windows, in which the DLLs are built; the Microsoft view declares the same
  # operations, and the comments say where it differs.
  list(APPEND zr_reference_predefined _WIN32)
else()
  list(APPEND zr_reference_headers ${CMAKE_SOURCE_DIR}/inc/platform/ZRVirtualWave.h)
  list(APPEND zr_reference_strip ${CMAKE_SOURCE_DIR}/inc)
endif()

set(ZR_REFERENCE_OUT ${CMAKE_BINARY_DIR}/reference)
set(ZR_REFERENCE_TAGFILE ${ZR_REFERENCE_OUT}/zraudio.tag)
list(JOIN zr_reference_headers " " ZR_REFERENCE_INPUT)
string(APPEND ZR_REFERENCE_INPUT " ${CMAKE_SOURCE_DIR}/docs/reference/mainpage.md")
list(JOIN zr_reference_strip " " ZR_REFERENCE_STRIP)
# The main page's folder too, so that it makes no folder page of the build machine's path.
string(APPEND ZR_REFERENCE_STRIP " ${CMAKE_SOURCE_DIR}/docs/reference")
set(zr_quoted "")
foreach(macro ${zr_reference_predefined})
  string(APPEND zr_quoted " \"${macro}\"")
endforeach()
set(ZR_REFERENCE_PREDEFINED ${zr_quoted})
if(ZR_WERROR)
  set(ZR_REFERENCE_WARN_AS_ERROR FAIL_ON_WARNINGS)
else()
  set(ZR_REFERENCE_WARN_AS_ERROR NO)
endif()
configure_file(${CMAKE_SOURCE_DIR}/docs/reference/Doxyfile.in ${ZR_REFERENCE_OUT}/Doxyfile @ONLY)

add_custom_command(OUTPUT ${ZR_REFERENCE_OUT}/html/index.html
  COMMAND ${CMAKE_COMMAND} -DDOXYGEN=${ZR_DOXYGEN} -DOUT=${ZR_REFERENCE_OUT} -DWERROR=${ZR_WERROR}
          "-DHEADERS=${zr_reference_headers}"
          -P ${CMAKE_SOURCE_DIR}/docs/reference/BuildReference.cmake
  DEPENDS ${zr_reference_headers} ${ZR_REFERENCE_OUT}/Doxyfile ${CMAKE_SOURCE_DIR}/docs/reference/mainpage.md
          ${CMAKE_SOURCE_DIR}/docs/reference/BuildReference.cmake
  COMMENT "Host reference (Doxygen)" VERBATIM)
add_custom_target(zraudio-reference ALL DEPENDS ${ZR_REFERENCE_OUT}/html/index.html)

install(DIRECTORY ${ZR_REFERENCE_OUT}/html/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libzraudio-doc/html)
