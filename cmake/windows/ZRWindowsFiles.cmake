# What a Windows developer expects of the DLLs' files: a version resource in each, from the
# project's one version; import libraries for Microsoft's linker (ZRBase.lib, ZRAudio.lib) made
# from the DLLs' .def files by llvm-dlltool, installed in lib/ with those files beside the GNU
# ones (*.dll.a); and installed DLLs stripped, with their debug information in a file beside
# each (ZRAudio.dll.debug), which the DLL names by a debug link so that debuggers find it.
enable_language(RC)

# zr_windows_version_resource(target description): the target's VERSIONINFO.
function(zr_windows_version_resource target description)
  set(ZR_RC_NAME ${target})
  set(ZR_RC_FILE ${target}.dll)
  set(ZR_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_BINARY_DIR}/resources/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/ZRVersion.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

find_program(ZR_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86")
  set(ZR_DLLTOOL_MACHINE i386)
else()
  set(ZR_DLLTOOL_MACHINE i386:x86-64)
endif()

# zr_msvc_import_library(target def): lib/<target>.lib for Microsoft's linker, from `def`.
function(zr_msvc_import_library target def)
  set(lib ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${target}.lib)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${ZR_LLVM_DLLTOOL} -m ${ZR_DLLTOOL_MACHINE} -D ${target}.dll -d ${def} -l ${lib}
    DEPENDS ${def} COMMENT "Import library ${target}.lib for Microsoft's linker" VERBATIM)
  add_custom_target(${target}MsvcImportLibrary ALL DEPENDS ${lib})
  install(FILES ${lib} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${def} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME ${target}.def)
endfunction()

# zr_windows_strip_installed(target...): called after their install(TARGETS); the build tree's
# DLLs keep their debug information for the tests and the debugger.
function(zr_windows_strip_installed)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "No objcopy for ${CMAKE_SYSTEM_PROCESSOR}: the installed DLLs cannot be stripped")
  endif()
  foreach(target ${ARGN})
    install(CODE "
      set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      set(dll $<TARGET_FILE_NAME:${target}>)
      # In the DLL's folder, so that the debug link names the file alone, as debuggers look
      # for it beside the DLL.
      execute_process(COMMAND [[${CMAKE_OBJCOPY}]] --only-keep-debug \${dll} \${dll}.debug
                      WORKING_DIRECTORY \${dir} COMMAND_ERROR_IS_FATAL ANY)
      execute_process(COMMAND [[${CMAKE_OBJCOPY}]] --strip-all --add-gnu-debuglink=\${dll}.debug \${dll}
                      WORKING_DIRECTORY \${dir} COMMAND_ERROR_IS_FATAL ANY)
      message(STATUS \"Stripped: \${dir}/\${dll}, debug information in \${dll}.debug\")
    ")
  endforeach()
endfunction()
